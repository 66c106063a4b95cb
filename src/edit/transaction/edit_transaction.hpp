#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "edit/transaction/edit_state.hpp"
#include "edit/transaction/edited_volume.hpp"
#include "edit/transaction/journal_file.hpp"
#include "platform/set_lock.hpp"

// One editing command as a whole: the set ends up as it was before the command or as the
// command leaves it, whether the command finishes, fails, or the process is killed. Its
// states, transitions and invariants are listed in edit/transaction/edit_state.hpp.
//
// The command changes the volumes it holds (volume()) in memory and appends new data behind
// what they hold on disk (begin_append). commit() writes every held volume out once, through
// the journal, then writes the new catalogue to a file beside the header and renames it into
// its place: that is the moment the edit takes effect. The cuts and deletions follow, and the
// journal goes last. A command that fails is only rolled back.
namespace is6cab {

class EditTransaction {
  public:
    // `set_lock`, when given, is the run's lock on the set's header: where the system cannot
    // replace a file that is open, the commit lets it go just before the new header takes the
    // old one's place (the new header is locked from its making on).
    explicit EditTransaction(CabinetSet& set, SetLock* set_lock = nullptr);
    // A transaction dropped without commit or roll_back leaves its journal for the next open
    // of the set, as a stop does.
    ~EditTransaction() = default;
    EditTransaction(const EditTransaction&) = delete;
    EditTransaction& operator=(const EditTransaction&) = delete;

    CabinetSet& set() { return set_; }
    const CabinetSet& set() const { return set_; }
    EditState state() const { return state_; }

    // Volume `number` as the edit holds it, opened for writing with its block read the first
    // time. A block that fails a check draws its warning at every call, as it does every
    // time a volume is opened and its block read.
    EditedVolume& volume(std::uint32_t number);
    // Volume `number` when the edit holds it already, else none (nothing is opened).
    EditedVolume* held(std::uint32_t number);
    // New data is about to be appended to the held volume, behind all it holds on disk.
    VolumeAppender begin_append(EditedVolume& volume);
    // The index of the held volume's contents, made the first time it is asked for; none
    // where the volume's pieces do not allow one (or bytes were cut from it before). While
    // it lasts, the offsets of the volume's entries are bases (see volume_contents.hpp).
    VolumeContents* indexed(EditedVolume& volume);
    // The offsets of the entries and run-on pieces of these indexed volumes lowered to where
    // the edit leaves them, in one pass over the table; their indexes go.
    void settle(const std::vector<EditedVolume*>& volumes);
    // Volume file `number` goes once the new catalogue is in place.
    void delete_volume(std::uint32_t number);

    // Writes every held volume out through the journal; commit does so first. Everything the
    // write-out overwrites is saved first, behind one flush of the journal for all volumes.
    // Nothing is pending afterwards.
    void write_out();
    // Writes the volumes out, then the new catalogue, and puts it in place. Output already
    // printed is flushed first: output that cannot be written fails the edit. A failure after
    // the catalogue is in place prints one warning and leaves the journal to the next command.
    void commit();

    // After a failure: undoes every change made so far (nothing once the commit has put the
    // new catalogue in place). A rollback that itself fails leaves the journal for the next
    // open of the set. Never throws.
    void roll_back() noexcept;
    // After the command's last change: an edit that never committed is rolled back, and that
    // is a fault of the command (std::logic_error).
    void end();

  private:
    friend class VolumeAppender;

    bool may_change() const { return state_ == EditState::idle || state_ == EditState::journalled; }
    // idle -> journalled: makes the journal, its begin record and its name safe.
    void begin();
    // The journal knows the volume's old length, on stable storage (invariant 2).
    void journal_volume(EditedVolume& volume);
    void save_range(EditedVolume& volume, std::uint64_t from, std::uint64_t to);
    void sync_journal();
    // [from, to) of the volume is about to be written over (invariant 1).
    void before_overwrite(EditedVolume& volume, std::uint64_t from, std::uint64_t to);
    void move_down(EditedVolume& volume, std::uint64_t from, std::uint64_t to, std::uint64_t size);
    void move_down_together(EditedVolume& volume, std::span<const EditedVolume::Stretch> run,
                            std::vector<std::uint8_t>& window);
    void cut_to(EditedVolume& volume, std::uint64_t length);
    // Saves what writing the volume out overwrites: true when it does.
    void save_before_write_out(EditedVolume& volume);
    void write_out(EditedVolume& volume);
    void require_appending(const EditedVolume& volume, const char* call) const;
    void finish_append(EditedVolume& volume, std::uint64_t start, std::uint64_t end);
    void write_new_header(const std::string& path);
    // The cuts, deletions and the journal's removal after the commit: 0, or the system error
    // number of the first call that failed (the journal then stays).
    int finish_commit(const JournalCommit& commit);

    CabinetSet& set_;
    SetLock* set_lock_;
    EditState state_ = EditState::idle;
    std::optional<JournalWriter> journal_;
    bool unsynced_ = false;  // records the journal holds that may not be on disk yet
    std::map<std::uint32_t, EditedVolume> volumes_;
    std::vector<std::uint32_t> deletions_;  // volume files to delete after the commit
    // The new header file, locked so that no command takes the set while the edit finishes.
    File new_header_;
    FileDigest new_header_digest_;
};

}  // namespace is6cab
