#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "stream/md5.hpp"

// The journal of an edit: a file beside the header that holds, before each change, what the
// change would destroy, so that an edit stopped at any point can be undone; and, once the
// new catalogue is ready, what is left to do after it is put in place, so that an edit
// stopped after that point can be completed.
//
// It begins with a slot that tells the length the last flush covered (u64, a CRC-32 of it and
// four zero bytes; all zero before the first flush), then a sequence of records, each a kind
// (u32), a body size (u32), the body and a CRC-32 of all three; every number little-endian:
//   begin   "is6cabJ2", the header file's length (u64) and MD5 before the edit
//   volume  a volume's number (u32) and its length (u64) before the edit changed it
//   bytes   a volume's number (u32), an offset (u64) and the bytes that lay there before
//   commit  the new header file's length and MD5; the volumes to cut and their lengths (a count,
//   then
//           u32 number and u64 length each); the volumes to delete (a count, then u32 each)
// Records that a stop cut short, lost or left out of order lie behind the last flush: the
// changes they were to protect were never made.
namespace is6cab {

// The journal, beside the header file as the set names it.
std::string journal_path(const CabinetSet& set);
// The header file itself, through any symbolic link: the new catalogue takes its place.
std::string resolved_header_path(const CabinetSet& set);
// The new header file while it is written, beside the one it replaces.
std::string new_header_path(const CabinetSet& set);

// A journal that cannot be read as one, or a set that no longer matches it.
struct RecoveryFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes one record saves at most: big ranges are saved in several.
inline constexpr std::size_t JOURNAL_CHUNK = 1 << 20;

// The MD5 and length of a whole file, read in pieces.
struct FileDigest {
    std::uint64_t length = 0;
    Md5Result digest{};
    bool operator==(const FileDigest&) const = default;
};
FileDigest digest_of(File& file);

struct JournalBegin {
    FileDigest header;
};

struct VolumeBefore {
    std::uint32_t number = 0;
    std::uint64_t length = 0;
};

struct VolumeCutLength {
    std::uint32_t number = 0;
    std::uint64_t length = 0;
};

struct JournalCommit {
    FileDigest header;
    std::vector<VolumeCutLength> cuts;
    std::vector<std::uint32_t> deletions;
};

// Where a bytes record's saved bytes lie in the journal file.
struct SavedBytes {
    std::uint32_t number = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t journal_position = 0;
};

struct JournalContents {
    std::optional<JournalBegin> begin;  // none when the stop came before it was whole
    std::vector<VolumeBefore> volumes;
    std::vector<SavedBytes> saved;  // in the order they were written
    std::optional<JournalCommit> commit;
};

// Reads and checks every record; throws RecoveryFailure for a damaged journal.
JournalContents read_journal(File& journal);

// Appends records to a journal; every failure ends the run (exit code 12).
class JournalWriter {
  public:
    explicit JournalWriter(File file);

    void begin(const JournalBegin& begin);
    void volume(const VolumeBefore& volume);
    // A bytes record of `size` bytes (at most JOURNAL_CHUNK) saved from `offset` of volume
    // `number`: the caller fills the span returned, then calls finish.
    std::span<std::uint8_t> start_bytes(std::uint32_t number, std::uint64_t offset,
                                        std::size_t size);
    void finish();
    void commit(const JournalCommit& commit);
    // What was appended reaches stable storage before this returns.
    void sync();

    File& file() { return file_; }

  private:
    std::span<std::uint8_t> start(std::uint32_t kind, std::size_t size);

    File file_;
    std::uint64_t end_;
    std::uint64_t synced_ = 0;  // the length the last flush covered
    std::vector<std::uint8_t> record_;
};

}  // namespace is6cab
