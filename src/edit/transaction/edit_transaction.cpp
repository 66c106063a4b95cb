#include "edit/transaction/edit_transaction.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/checked_io.hpp"
#include "edit/transaction/recovery.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "platform/system.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {
namespace {

constexpr std::size_t COPY_PIECE = 1 << 16;

// The most bytes of sources that stretches moving together are read in at once.
constexpr std::uint64_t MOVE_WINDOW = 1 << 20;

// Where the header is let go before its rename: how long a command that opened it in that
// moment may keep the rename out, at most (a second in all), before the edit counts it as
// refused.
constexpr int REPLACEMENT_RETRIES = 100;
constexpr std::chrono::milliseconds REPLACEMENT_PAUSE{10};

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

EditTransaction::EditTransaction(CabinetSet& set, SetLock* set_lock)
    : set_(set), set_lock_(set_lock) {}

EditedVolume& EditTransaction::volume(std::uint32_t number) {
    require_state(may_change(), state_, "volume");
    auto found = volumes_.find(number);
    if (found != volumes_.end()) {
        // The checks of reading a block; an edit changes neither value.
        warn_again_if_not_installshield(found->second.block_);
        return found->second;
    }
    File file = open_volume(set_, number, "cab", OpenMode::read_write);
    const HeaderBlock block = read_volume_header(file);
    const std::uint64_t length = length_or_exit(file);
    return volumes_.emplace(number, EditedVolume(number, std::move(file), block, length))
        .first->second;
}

EditedVolume* EditTransaction::held(std::uint32_t number) {
    auto found = volumes_.find(number);
    return found == volumes_.end() ? nullptr : &found->second;
}

void EditTransaction::begin() {
    if (state_ == EditState::journalled) return;
    require_state(state_ == EditState::idle, state_, "begin");
    const std::string path = journal_path(set_);
    // Read before the journal exists: a read that fails leaves nothing behind.
    const JournalBegin begin{digest_of(set_.header_handle)};
    // A journal left by another run was applied under the set's lock, which this run holds:
    // a name that is taken now is not this run's to write through.
    auto file = File::create(path, {.truncate = true, .read_write = true, .exclusive = true});
    if (!file) fatal_open(to_native_path(path));
    JournalWriter records(std::move(*file));
    try {
        records.begin(begin);
        records.sync();
        // The journal's name must be on disk before the first change it is to undo.
        sync_directory_or_exit(path);
    } catch (...) {
        // Nothing has changed yet: a journal that could not be begun goes, and the edit
        // ends with the failure that stopped it, still idle.
        records.file().close();
        remove_file(path);
        throw;
    }
    journal_.emplace(std::move(records));
    state_ = EditState::journalled;
}

void EditTransaction::sync_journal() {
    if (!unsynced_) return;
    journal_->sync();
    unsynced_ = false;
}

void EditTransaction::journal_volume(EditedVolume& volume) {
    begin();
    if (volume.length_before_) return;
    // Nothing has touched the file yet: its length on disk is its length before the edit.
    const std::uint64_t length = length_or_exit(volume.file_);
    journal_->volume({volume.number_, length});
    unsynced_ = true;
    volume.length_before_ = length;
}

void EditTransaction::save_range(EditedVolume& volume, std::uint64_t from, std::uint64_t to) {
    // Bytes above the old length are the edit's own: a rollback cuts them off.
    to = std::min(to, *volume.length_before_);
    if (from >= to) return;
    for (const auto& [begin, end] : volume.saved_.gaps(from, to)) {
        for (std::uint64_t at = begin; at < end;) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(JOURNAL_CHUNK, end - at));
            read_exactly(volume.file_, at, journal_->start_bytes(volume.number_, at, size));
            journal_->finish();
            at += size;
        }
        volume.saved_.add(begin, end);
        unsynced_ = true;
    }
}

void EditTransaction::before_overwrite(EditedVolume& volume, std::uint64_t from, std::uint64_t to) {
    journal_volume(volume);
    save_range(volume, from, to);
    sync_journal();
}

void EditTransaction::move_down(EditedVolume& volume, std::uint64_t from, std::uint64_t to,
                                std::uint64_t size) {
    // A forward copy onto a place above its source would read bytes it has already written.
    if (to > from) throw std::logic_error("a block can only move down");
    before_overwrite(volume, to, to + size);
    copy_range(volume.file_, &from, volume.file_, &to, size, COPY_PLAIN, nullptr);
}

void EditTransaction::move_down_together(EditedVolume& volume,
                                         std::span<const EditedVolume::Stretch> run,
                                         std::vector<std::uint8_t>& window) {
    const std::uint64_t first = run.front().from;
    const std::uint64_t to = run.front().at;
    if (to > first) throw std::logic_error("a block can only move down");
    window.resize(static_cast<std::size_t>(run.back().from + run.back().size - first));
    std::size_t kept = 0;
    for (const EditedVolume::Stretch& s : run) kept += static_cast<std::size_t>(s.size);
    before_overwrite(volume, to, to + kept);
    // The whole window is read before any of its places is written: the places lie below
    // the sources, and the stretches behind the run lie above all of them.
    read_exactly(volume.file_, first, window);
    std::size_t packed = 0;
    for (const EditedVolume::Stretch& s : run) {
        std::memmove(window.data() + packed, window.data() + (s.from - first), s.size);
        packed += static_cast<std::size_t>(s.size);
    }
    write_exactly(volume.file_, to, std::span(window).first(kept));
}

void EditTransaction::cut_to(EditedVolume& volume, std::uint64_t length) {
    journal_volume(volume);
    const std::uint64_t physical = length_or_exit(volume.file_);
    if (length > physical) throw std::logic_error("a held volume outgrew its file");
    // What lies above the old length is the edit's own and can go at once; a cut below it
    // waits for the commit (invariant 4).
    const std::uint64_t keep = std::max(length, *volume.length_before_);
    if (keep < physical) {
        sync_journal();
        truncate_or_exit(volume.file_, keep);
    }
    if (length < *volume.length_before_)
        volume.cut_to_ = length;
    else
        volume.cut_to_.reset();
}

namespace {

bool block_changed(const HeaderBlock& block, const HeaderBlock& on_disk) {
    return write_header_block(block) != write_header_block(on_disk);
}

}  // namespace

VolumeContents* EditTransaction::indexed(EditedVolume& volume) {
    require_state(may_change(), state_, "indexed");
    if (!volume.indexed_once_) {
        volume.indexed_once_ = true;
        if (!volume.appending_ && volume.in_place())
            volume.contents_ =
                VolumeContents::index(set_, volume.number_, volume.block_, volume.length_);
    }
    return volume.contents();
}

void EditTransaction::settle(const std::vector<EditedVolume*>& volumes) {
    std::map<std::uint32_t, EditedVolume*> by_number;
    for (EditedVolume* volume : volumes)
        if (volume->contents_) by_number.emplace(volume->number_, volume);
    if (by_number.empty()) return;
    for (FileDescriptor& file : set_.files) {
        if (file.is_vacant()) continue;
        auto found = by_number.find(file.volume);
        if (found != by_number.end())
            file.data_offset = found->second->contents_->current(file.data_offset);
    }
    for (auto& [number, volume] : by_number) {
        HeaderBlock& block = volume->block_;
        if (block.common.last_file_continues())
            block.volume.last_file_offset =
                volume->contents_->current(block.volume.last_file_offset);
        if (block.common.first_file_continued())
            block.volume.first_file_offset =
                volume->contents_->current(block.volume.first_file_offset);
        volume->settle_layout();
    }
}

void EditTransaction::save_before_write_out(EditedVolume& volume) {
    const bool changed = block_changed(volume.block_, volume.block_on_disk_);
    const bool moves = std::any_of(volume.stretches_.begin(), volume.stretches_.end(),
                                   [](const EditedVolume::Stretch& s) { return s.from != s.at; });
    if (!moves && !changed) return;
    journal_volume(volume);
    // The places of stretches that follow one another are saved as one range: a few large
    // records rather than one for each small file's data.
    std::uint64_t begin = 0, end = 0;
    for (const EditedVolume::Stretch& s : volume.stretches_) {
        if (s.from == s.at) continue;
        if (s.at != end) {
            save_range(volume, begin, end);
            begin = s.at;
        }
        end = s.at + s.size;
    }
    save_range(volume, begin, end);
    if (changed) save_range(volume, 0, HEADER_BLOCK_SIZE);
}

void EditTransaction::write_out(EditedVolume& volume) {
    const bool changed = block_changed(volume.block_, volume.block_on_disk_);
    // Each stretch lies on disk at or above its place, and behind the places of the
    // stretches before it: moved in order, none is written over before it has moved.
    // Stretches that follow one another at their places, from sources in order within one
    // window, move together: one read and one write for many small files' data.
    using Stretch = EditedVolume::Stretch;
    const std::vector<Stretch>& stretches = volume.stretches_;
    // Whether `next` moves with the run that `last` ends, whose sources begin at `run_from`.
    const auto joins_run = [](const Stretch& last, const Stretch& next, std::uint64_t run_from) {
        return next.from != next.at && next.at == last.at + last.size &&
               next.from >= last.from + last.size &&
               next.from + next.size - run_from <= MOVE_WINDOW;
    };
    std::vector<std::uint8_t> window;
    for (std::size_t i = 0, end = 1; i < stretches.size(); i = end++) {
        const Stretch& s = stretches[i];
        if (s.from == s.at) continue;
        while (end < stretches.size() && joins_run(stretches[end - 1], stretches[end], s.from))
            ++end;
        if (end == i + 1)
            move_down(volume, s.from, s.at, s.size);
        else
            move_down_together(volume, std::span(stretches).subspan(i, end - i), window);
    }
    if (length_or_exit(volume.file_) != volume.length_) cut_to(volume, volume.length_);
    if (changed) {
        before_overwrite(volume, 0, HEADER_BLOCK_SIZE);
        write_volume_header(volume.file_, volume.block_);
        volume.block_on_disk_ = volume.block_;
    }
    volume.stretches_.clear();
    if (volume.length_ > 0) volume.stretches_.push_back({0, 0, volume.length_});
}

void EditTransaction::write_out() {
    require_state(may_change(), state_, "write_out");
    std::vector<EditedVolume*> held;
    for (auto& [number, volume] : volumes_) {
        if (volume.appending_) throw std::logic_error("a volume written out while appending");
        held.push_back(&volume);
    }
    settle(held);
    // Everything the moves and the blocks will write over, in every volume, is saved first,
    // behind one flush of the journal, rather than one flush a move or a volume.
    for (EditedVolume* volume : held) save_before_write_out(*volume);
    sync_journal();
    for (EditedVolume* volume : held) write_out(*volume);
}

VolumeAppender EditTransaction::begin_append(EditedVolume& volume) {
    require_state(may_change(), state_, "begin_append");
    if (volume.appending_) throw std::logic_error("two appends to one volume at once");
    journal_volume(volume);
    // The old length is on disk before the volume grows (invariant 2).
    sync_journal();
    return VolumeAppender(*this, volume, length_or_exit(volume.file_));
}

void EditTransaction::require_appending(const EditedVolume& volume, const char* call) const {
    require_state(state_ == EditState::journalled && volume.appending_, state_, call);
}

void EditTransaction::finish_append(EditedVolume& volume, std::uint64_t start, std::uint64_t end) {
    require_appending(volume, "finish");
    if (end < start) throw std::logic_error("an append that ends before it begins");
    // An abandoned compression may have run past the data kept: those bytes are the edit's
    // own (invariant 3).
    if (length_or_exit(volume.file_) > end) truncate_or_exit(volume.file_, end);
}

void EditTransaction::delete_volume(std::uint32_t number) {
    require_state(may_change(), state_, "delete_volume");
    if (std::find(deletions_.begin(), deletions_.end(), number) == deletions_.end())
        deletions_.push_back(number);
}

void EditTransaction::write_new_header(const std::string& path) {
    // One left by a run that was stopped goes first: the new file is made afresh, never
    // opened through a name that is already there.
    remove_file(path);
    auto file = File::create(path, {.truncate = true, .read_write = true, .exclusive = true});
    if (!file) fatal_open(to_native_path(path));
    // Held to the end of the run: once renamed, it is the set's header, and a command that
    // comes for the set while the edit finishes finds it taken. A file system without locks
    // has none to take, and there no command locks; any other refusal ends the edit, which
    // never puts a header in place unlocked.
    if (!file->try_lock()) fatal_write(file->last_error());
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
    // A damaged set's records may overlap the tables that the edit wrote through: a catalogue
    // that would not open again never takes the header's place.
    check_catalogue_loads(*file);
    sync_or_exit(*file);
    new_header_digest_ = digest_of(*file);
    new_header_ = std::move(*file);
}

void EditTransaction::commit() {
    // The progress lines have arrived before the edit takes effect: output that cannot be
    // written fails the edit, which then rolls back.
    flush_output();
    require_state(may_change(), state_, "commit");
    begin();
    write_out();
    const std::string target = resolved_header_path(set_);
    const std::string fresh = new_header_path(set_);
    write_new_header(fresh);
    // Every byte of the edit is on disk before the journal says that it is complete.
    JournalCommit commit{new_header_digest_, {}, deletions_};
    for (auto& [number, volume] : volumes_) {
        if (!volume.length_before_) continue;
        sync_or_exit(volume.file_);
        if (volume.cut_to_) commit.cuts.push_back({number, *volume.cut_to_});
    }
    journal_->commit(commit);
    journal_->sync();
    unsynced_ = false;

    int error = rename_file(fresh, target);
    if (error == EACCES && open_files_block_replacement()) {
        // This system refused to replace the header while it is open: it is let go, and the
        // new one, which keeps the set locked as it has since it was made, tried again. A
        // command that opens the old one in this moment finds the new one locked and lets go
        // at once; until it has, the rename is refused again.
        set_.header_handle.close();
        if (set_lock_) set_lock_->release();
        error = rename_file(fresh, target);
        for (int retry = 0; error == EACCES && retry < REPLACEMENT_RETRIES; ++retry) {
            std::this_thread::sleep_for(REPLACEMENT_PAUSE);
            error = rename_file(fresh, target);
        }
    }
    if (error != 0) fatal_write(error);
    // The edit stands from here on: what is left to do and cannot be done now, the journal
    // keeps for the next command on the set, and the run ends as one that succeeded.
    state_ = EditState::committed;
    set_.header_handle.close();
    if (int error = finish_commit(commit); error != 0)
        warn_edit_left_to_finish(to_native_path(header_path(set_)), error);
    journal_.reset();
    state_ = EditState::finished;
}

int EditTransaction::finish_commit(const JournalCommit& commit) {
    const std::string header = resolved_header_path(set_);
    if (int error = sync_directory_of(header); error != 0) return error;
    for (const VolumeCutLength& cut : commit.cuts) {
        if (std::find(deletions_.begin(), deletions_.end(), cut.number) != deletions_.end())
            continue;
        File& file = volumes_.at(cut.number).file_;
        if (!file.truncate(cut.length) || !file.sync()) return file.last_error();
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
    if (state_ == EditState::journalled) {
        try {
            apply_journal(set_, journal_->file());
            remove_file(journal_path(set_));
        } catch (...) {
            // The journal stays: the next open of the set tries again.
        }
        journal_.reset();
    }
    if (state_ == EditState::idle || state_ == EditState::journalled)
        state_ = EditState::rolled_back;
}

void EditTransaction::end() {
    if (!may_change()) return;
    roll_back();
    throw std::logic_error("an edit ended without writing its catalogue");
}

}  // namespace is6cab
