#include "edit/transaction.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/diagnostics.hpp"
#include "cabset/checked_io.hpp"
#include "edit/recovery.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

constexpr std::size_t COPY_PIECE = 1 << 16;

void sync_or_exit(File& file) {
    if (!file.sync()) fatal_write(file.last_error());
}

void sync_directory_or_exit(const std::string& path) {
    if (int error = sync_directory_of(path); error != 0) fatal_write(error);
}

// The header file as it is, into `to`: bytes that the catalogue does not describe stay.
void copy_whole_file(File& from, File& to) {
    std::vector<std::uint8_t> piece(COPY_PIECE);
    for (std::uint64_t at = 0;;) {
        const std::size_t got = from.read_at(at, piece.data(), piece.size());
        if (got == 0 && from.last_error() != 0) fatal_read(from.last_error());
        if (got == 0) return;
        write_exactly(to, at, std::span(piece).first(got));
        at += got;
    }
}

}  // namespace

EditTransaction::EditTransaction(CabinetSet& set) : set_(set) {
    set_.edit = this;
}

EditTransaction::~EditTransaction() {
    set_.edit = nullptr;
}

JournalWriter& EditTransaction::journal() {
    if (journal_) return *journal_;
    const std::string path = journal_path(set_);
    // Read before the journal exists: a read that fails leaves nothing behind.
    const JournalBegin begin{digest_of(set_.header_handle)};
    // A journal left by another run was applied when the set was opened: one that is there
    // now belongs to a run that is editing the set at this moment.
    auto file = File::create(path, {.truncate = true, .read_write = true, .exclusive = true});
    if (!file) fatal_open(to_native_path(path));
    file->try_lock();
    JournalWriter records(std::move(*file));
    try {
        records.begin(begin);
        records.sync();
        // The journal's name must be on disk before the first change it is to undo.
        sync_directory_or_exit(path);
    } catch (...) {
        // Nothing has changed yet: a journal that could not be begun goes, and the edit
        // ends with the failure that stopped it. Until the begin record is safe the edit
        // holds no journal, so that nothing is written on the way out.
        records.file().close();
        remove_file(path);
        throw;
    }
    journal_.emplace(std::move(records));
    return *journal_;
}

void EditTransaction::sync_journal() {
    if (!unsynced_) return;
    journal_->sync();
    unsynced_ = false;
}

EditTransaction::VolumeState& EditTransaction::state_of(OpenedVolume& volume) {
    auto found = volumes_.find(volume.number);
    if (found != volumes_.end()) return found->second;
    JournalWriter& records = journal();
    const std::uint64_t length = length_or_exit(volume.file);
    records.volume({volume.number, length});
    unsynced_ = true;
    return volumes_.emplace(volume.number, VolumeState{length, {}, {}}).first->second;
}

void EditTransaction::save_range(OpenedVolume& volume, VolumeState& state, std::uint64_t from,
                                 std::uint64_t to) {
    // Bytes above the old length are the edit's own: a rollback cuts them off.
    to = std::min(to, state.length_before);
    if (from >= to) return;
    for (const auto& [begin, end] : state.saved.gaps(from, to)) {
        for (std::uint64_t at = begin; at < end;) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(JOURNAL_CHUNK, end - at));
            read_exactly(volume.file, at, journal().start_bytes(volume.number, at, size));
            journal().finish();
            at += size;
        }
        state.saved.add(begin, end);
        unsynced_ = true;
    }
}

void EditTransaction::make_cut_real(OpenedVolume& volume, VolumeState& state) {
    if (!state.cut_to) return;
    const std::uint64_t physical = length_or_exit(volume.file);
    if (*state.cut_to < physical) {
        save_range(volume, state, *state.cut_to, physical);
        sync_journal();
        truncate_or_exit(volume.file, *state.cut_to);
    }
    state.cut_to.reset();
}

void EditTransaction::before_overwrite(OpenedVolume& volume, std::uint64_t from, std::uint64_t to) {
    VolumeState& state = state_of(volume);
    save_range(volume, state, from, to);
    sync_journal();
}

std::uint64_t EditTransaction::length(OpenedVolume& volume) {
    auto found = volumes_.find(volume.number);
    if (found != volumes_.end() && found->second.cut_to) return *found->second.cut_to;
    return length_or_exit(volume.file);
}

std::uint64_t EditTransaction::begin_append(OpenedVolume& volume) {
    VolumeState& state = state_of(volume);
    // New bytes go where a waiting cut begins: what lies there now is saved first.
    make_cut_real(volume, state);
    // The old length is on disk before the volume grows.
    sync_journal();
    return length_or_exit(volume.file);
}

void EditTransaction::truncate(OpenedVolume& volume, std::uint64_t length) {
    VolumeState& state = state_of(volume);
    // A cut that lengthens the volume again must find zeros, not the bytes a waiting cut kept.
    if (state.cut_to && length > *state.cut_to) make_cut_real(volume, state);
    const std::uint64_t physical = length_or_exit(volume.file);
    if (length >= physical) {
        state.cut_to.reset();
        if (length > physical) {
            sync_journal();
            truncate_or_exit(volume.file, length);
        }
        return;
    }
    state.cut_to = length;
    // What lies above the old length is the edit's own and can go at once.
    const std::uint64_t keep = std::max(length, state.length_before);
    if (keep < physical) {
        sync_journal();
        truncate_or_exit(volume.file, keep);
    }
}

void EditTransaction::delete_volume(std::uint32_t number) {
    if (std::find(deletions_.begin(), deletions_.end(), number) == deletions_.end())
        deletions_.push_back(number);
}

void EditTransaction::write_new_header(const std::string& path) {
    // One left by a run that was stopped goes first: the new file is made afresh, never
    // opened through a name that is already there.
    remove_file(path);
    auto file = File::create(path, {.truncate = true, .read_write = true, .exclusive = true});
    if (!file) fatal_open(to_native_path(path));
    copy_whole_file(set_.header_handle, *file);
    if (auto bits = set_.header_handle.permission_bits(); bits && !file->set_permission_bits(*bits))
        fatal_write(file->last_error());
    // save_header writes the catalogue into the set's header handle: for this once, the new
    // file's.
    std::swap(set_.header_handle, *file);
    try {
        save_header(set_, AfterSave::keep_open);
    } catch (...) {
        std::swap(set_.header_handle, *file);
        throw;
    }
    std::swap(set_.header_handle, *file);
    sync_or_exit(*file);
    new_header_ = digest_of(*file);
}

void EditTransaction::sync_volumes() {
    for (const auto& [number, state] : volumes_) {
        File volume = open_volume(set_, number, "cab", OpenMode::read_write);
        sync_or_exit(volume);
    }
}

void EditTransaction::commit() {
    JournalWriter& records = journal();
    const std::string target = resolved_header_path(set_);
    const std::string fresh = new_header_path(set_);
    write_new_header(fresh);
    // Every byte of the edit is on disk before the journal says that it is complete.
    sync_volumes();
    JournalCommit commit{new_header_, {}, deletions_};
    for (const auto& [number, state] : volumes_)
        if (state.cut_to) commit.cuts.push_back({number, *state.cut_to});
    records.commit(commit);
    records.sync();
    unsynced_ = false;

    if (int error = rename_file(fresh, target); error != 0) fatal_write(error);
    // The edit stands from here on: what is left to do and cannot be done now, the journal
    // keeps for the next command on the set, and the run ends as one that succeeded.
    committed_ = true;
    set_.header_handle.close();
    if (int error = finish_commit(commit); error != 0)
        warn_edit_left_to_finish(to_native_path(header_path(set_)), error);
    journal_.reset();
}

int EditTransaction::finish_commit(const JournalCommit& commit) {
    const std::string header = resolved_header_path(set_);
    if (int error = sync_directory_of(header); error != 0) return error;
    for (const VolumeCutLength& cut : commit.cuts) {
        if (std::find(deletions_.begin(), deletions_.end(), cut.number) != deletions_.end())
            continue;
        int error = 0;
        auto volume =
            File::open(set_file_path(set_, cut.number, "cab"), OpenMode::read_write, &error);
        if (!volume) return error;
        if (!volume->truncate(cut.length) || !volume->sync()) return volume->last_error();
    }
    for (std::uint32_t number : deletions_) {
        const std::string path = set_file_path(set_, number, "cab");
        if (int error = remove_file(path); error != 0) return error;
        if (int error = sync_directory_of(path); error != 0) return error;
    }
    // The journal goes last: until then a stop is completed on the next open.
    return remove_file(journal_path(set_));
}

void EditTransaction::roll_back() noexcept {
    if (committed_ || !journal_) return;
    try {
        apply_journal(set_, journal_->file());
        remove_file(journal_path(set_));
    } catch (...) {
        // The journal stays: the next open of the set tries again.
    }
    journal_.reset();
}

void EditTransaction::end() {
    if (committed_ || !journal_) return;
    roll_back();
    throw std::logic_error("an edit ended without writing its catalogue");
}

}  // namespace is6cab
