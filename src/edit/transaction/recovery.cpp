#include "edit/transaction/recovery.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "edit/transaction/journal_file.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

// A call that failed, as the reason of a report: "could not open data2.cab, error code 5".
std::string failed_call(const std::string& what, const std::string& path, int error) {
    return what + " " + to_native_path(path) + ", error code " + std::to_string(error);
}

[[noreturn]] void cannot(const std::string& what, const std::string& path, int error) {
    throw RecoveryFailure(failed_call(what, path, error));
}

// What is left to do of an edit whose new catalogue is in place, when a call to do it fails.
AppliedJournal left_to_finish(const std::string& what, const std::string& path, int error) {
    return {RecoveryOutcome::left_to_finish, error, failed_call(what, path, error)};
}

void write_or_fail(File& file, const std::string& path, std::uint64_t at,
                   std::span<const std::uint8_t> bytes) {
    if (file.write_at(at, bytes.data(), bytes.size()) != bytes.size())
        cannot("could not write to", path, file.last_error());
}

void cut_and_sync(File& file, const std::string& path, std::uint64_t length) {
    if (!file.truncate(length) || !file.sync())
        cannot("could not write to", path, file.last_error());
}

struct OpenVolume {
    std::string path;
    File file;
    std::uint64_t length_before = 0;
};

// Volume `number` opened for writing, with the path it was found under.
OpenVolume open_volume_file(const CabinetSet& set, std::uint32_t number,
                            std::uint64_t length_before) {
    std::string path = set_file_path(set, number, "cab");
    int error = 0;
    auto file = File::open(path, OpenMode::read_write, &error);
    if (!file) cannot("could not open", path, error);
    return {std::move(path), std::move(*file), length_before};
}

// Every saved range goes back where it was, the latest first, so that the bytes a range
// held when the edit began are the ones left; then each volume gets its old length back.
void roll_back(const CabinetSet& set, const JournalContents& contents, File& journal) {
    std::map<std::uint32_t, OpenVolume> volumes;
    for (const VolumeBefore& before : contents.volumes)
        volumes.emplace(before.number, open_volume_file(set, before.number, before.length));
    for (const SavedBytes& saved : contents.saved) {
        auto found = volumes.find(saved.number);
        if (found == volumes.end() || saved.offset > found->second.length_before ||
            saved.size > found->second.length_before - saved.offset)
            throw RecoveryFailure("the journal is damaged");
    }

    std::vector<std::uint8_t> bytes;
    for (auto saved = contents.saved.rbegin(); saved != contents.saved.rend(); ++saved) {
        bytes.resize(static_cast<std::size_t>(saved->size));
        if (journal.read_at(saved->journal_position, bytes.data(), bytes.size()) != bytes.size())
            throw RecoveryFailure("the journal cannot be read");
        OpenVolume& volume = volumes.at(saved->number);
        write_or_fail(volume.file, volume.path, saved->offset, bytes);
    }
    for (auto& [number, volume] : volumes)
        cut_and_sync(volume.file, volume.path, volume.length_before);
}

// The cuts and deletions that were left for after the new catalogue was in place. The edit
// stands: a call that fails here leaves the rest to the next command, as it does in the edit's
// own finishing, and only a set that no longer matches the journal is refused.
AppliedJournal complete(const CabinetSet& set, const JournalCommit& commit) {
    // The rename that put the catalogue in place is on disk before the journal may go.
    const std::string header = resolved_header_path(set);
    if (int error = sync_directory_of(header); error != 0)
        return left_to_finish("could not sync", header, error);
    std::vector<OpenVolume> cuts;
    for (const VolumeCutLength& cut : commit.cuts) {
        if (std::find(commit.deletions.begin(), commit.deletions.end(), cut.number) !=
            commit.deletions.end())
            continue;
        std::string path = set_file_path(set, cut.number, "cab");
        int error = 0;
        auto file = File::open(path, OpenMode::read_write, &error);
        // Only the edit deletes a volume, and never one that it cuts.
        if (!file && error == ENOENT) cannot("could not open", path, error);
        if (!file) return left_to_finish("could not open", path, error);
        const auto length = file->length();
        if (!length) return left_to_finish("could not read", path, file->last_error());
        // Only the edit cuts a volume, never below the length it gave it.
        if (*length < cut.length) throw RecoveryFailure("the set has changed since");
        cuts.push_back({std::move(path), std::move(*file), cut.length});
    }
    for (OpenVolume& volume : cuts)
        if (!volume.file.truncate(volume.length_before) || !volume.file.sync())
            return left_to_finish("could not write to", volume.path, volume.file.last_error());
    for (std::uint32_t number : commit.deletions) {
        const std::string path = set_file_path(set, number, "cab");
        // One that is not there was deleted before the stop; the deletion's flush may not have
        // been, and comes all the same.
        if (int error = remove_file(path); error != 0 && error != ENOENT)
            return left_to_finish("could not delete", path, error);
        if (int error = sync_directory_of(path); error != 0)
            return left_to_finish("could not sync", path, error);
    }
    return {RecoveryOutcome::completed};
}

}  // namespace

AppliedJournal apply_journal(const CabinetSet& set, File& journal) {
    const JournalContents contents = read_journal(journal);
    AppliedJournal applied;
    // A journal stopped before its first record was whole: nothing else had changed yet.
    if (contents.begin) {
        const std::string header = header_path(set);
        int error = 0;
        auto header_file = File::open(header, OpenMode::read_only, &error);
        if (!header_file) cannot("could not open", header, error);
        const FileDigest now = digest_of(*header_file);
        if (contents.commit && now == contents.commit->header) {
            applied = complete(set, *contents.commit);
        } else if (now == contents.begin->header) {
            roll_back(set, contents, journal);
        } else {
            throw RecoveryFailure("the set has changed since");
        }
    }
    // A new header left beside the old one; none is left once it has taken the old one's
    // place.
    const std::string new_header = new_header_path(set);
    if (int error = remove_file(new_header); error != 0 && error != ENOENT) {
        if (applied.outcome == RecoveryOutcome::rolled_back)
            cannot("could not remove", new_header, error);
        if (applied.outcome == RecoveryOutcome::completed)
            applied = left_to_finish("could not remove", new_header, error);
    }
    return applied;
}

bool interrupted_edit_left(const CabinetSet& set) {
    const std::string path = journal_path(set);
    return identity_of(path) || names_non_regular_file(path);
}

void recover_interrupted_edit(const CabinetSet& set, OpenMode mode) {
    const std::string path = journal_path(set);
    const std::string native_header = to_native_path(header_path(set));
    const std::string native_journal = to_native_path(path);
    int error = 0;
    bool not_regular = false;
    // Only this program makes the journal and the new catalogue: anything else in their
    // place is never followed, waited on or removed.
    auto journal = File::open_regular(path, OpenMode::read_only, &error, &not_regular);
    if (not_regular)
        fatal_unrecoverable_edit(native_header, "the journal is not a regular file",
                                 native_journal);
    // Whether a journal is there or not, the call that looked for it failed: that is the
    // fault, as for any file that does not open.
    if (!journal && error != ENOENT) fatal_open(native_journal);
    const std::string new_header = new_header_path(set);
    if (names_non_regular_file(new_header))
        fatal_unrecoverable_edit(
            native_header,
            "the new catalogue " + to_native_path(new_header) + " is not a regular file",
            journal ? native_journal : "");
    if (!journal) return;
    try {
        AppliedJournal applied = apply_journal(set, *journal);
        if (applied.outcome != RecoveryOutcome::left_to_finish) {
            // One that is gone already was removed by the run that finished the edit.
            if (int error = remove_file(path); error != 0 && error != ENOENT) {
                if (applied.outcome == RecoveryOutcome::rolled_back)
                    cannot("could not remove", path, error);
                applied = left_to_finish("could not remove", path, error);
            }
        }
        if (applied.outcome != RecoveryOutcome::left_to_finish)
            return note_recovered_edit(native_header,
                                       applied.outcome == RecoveryOutcome::completed);
        // The edit stands and its journal stays, as the edit's own finishing leaves them when
        // a call fails: a command that reads goes on with the set as the edit leaves it. An
        // edit would make its own journal in that one's place, and ends.
        if (mode == OpenMode::read_only)
            return warn_edit_left_to_finish(native_header, applied.error);
        throw RecoveryFailure(applied.failure);
    } catch (const RecoveryFailure& failure) {
        fatal_unrecoverable_edit(native_header, failure.what(), native_journal);
    }
}

}  // namespace is6cab
