#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "edit/byte_ranges.hpp"
#include "edit/journal_file.hpp"

// One editing command as a whole: the set ends up as it was before the command or as the
// command leaves it, whether the command finishes, fails, or the process is killed.
//
// Before a change destroys bytes that the volumes held when the edit began, the journal
// saves them and reaches stable storage; a volume's length before the edit is saved before
// the volume first grows. What only removes (cutting a volume short, deleting a volume
// file) waits until the new catalogue is in place, so that it costs the journal nothing:
// until then the volume keeps its bytes, and the edit sees the length it gave it. The new
// catalogue is written to a file beside the header and renamed into its place: that is the
// moment the edit takes effect. The cuts and deletions follow, and the journal goes last.
namespace is6cab {

class EditTransaction {
  public:
    // Every volume opened through the set from now on takes its changes through this edit.
    explicit EditTransaction(CabinetSet& set);
    ~EditTransaction();
    EditTransaction(const EditTransaction&) = delete;
    EditTransaction& operator=(const EditTransaction&) = delete;

    // The seam's calls (edit/set_changes.hpp) come here.
    // [from, to) of the volume is about to be written over.
    void before_overwrite(OpenedVolume& volume, std::uint64_t from, std::uint64_t to);
    // The volume's length as the edit has made it.
    std::uint64_t length(OpenedVolume& volume);
    // New bytes are about to be written from the volume's end on; returns that end.
    std::uint64_t begin_append(OpenedVolume& volume);
    void truncate(OpenedVolume& volume, std::uint64_t length);
    void delete_volume(std::uint32_t number);
    // Writes the new catalogue and puts it in place; the header file is closed after.
    void commit();

    // After a failure: undoes every change made so far (nothing once the commit has put the
    // new catalogue in place). A rollback that itself fails leaves the journal for the next
    // open of the set. Never throws.
    void roll_back() noexcept;
    // After the command's last change: an edit that made changes but never committed them is
    // rolled back, and that is a fault of the command (std::logic_error).
    void end();

  private:
    struct VolumeState {
        std::uint64_t length_before = 0;
        std::optional<std::uint64_t> cut_to;  // a cut that waits for the commit
        ByteRanges saved;                     // ranges below length_before the journal holds
        bool deleted = false;
    };

    JournalWriter& journal();
    VolumeState& state_of(OpenedVolume& volume);
    void save_range(OpenedVolume& volume, VolumeState& state, std::uint64_t from, std::uint64_t to);
    void make_cut_real(OpenedVolume& volume, VolumeState& state);
    void sync_journal();
    void write_new_header(const std::string& path);
    void sync_volumes();
    // The cuts, deletions and the journal's removal after the commit: 0, or the system error
    // number of the first call that failed (the journal then stays).
    int finish_commit(const JournalCommit& commit);

    CabinetSet& set_;
    std::optional<JournalWriter> journal_;
    bool unsynced_ = false;  // records the journal holds that may not be on disk yet
    std::map<std::uint32_t, VolumeState> volumes_;
    std::vector<std::uint32_t> deletions_;  // volume files to delete after the commit
    FileDigest new_header_;
    bool committed_ = false;
};

}  // namespace is6cab
