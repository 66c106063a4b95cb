#include "edit/transaction/journal_file.hpp"

#include <algorithm>
#include <array>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/checked_io.hpp"
#include "platform/filesystem.hpp"
#include "stream/crc32.hpp"

namespace is6cab {
namespace {

enum RecordKind : std::uint32_t { BEGIN = 1, VOLUME = 2, BYTES = 3, COMMIT = 4 };

constexpr std::array<std::uint8_t, 8> MAGIC = {'i', 's', '6', 'c', 'a', 'b', 'J', '2'};
constexpr std::size_t RECORD_HEAD = 8;  // kind and body size
constexpr std::size_t RECORD_TAIL = 4;  // CRC-32
constexpr std::size_t DIGEST_BODY = 8 + 16;
constexpr std::size_t BYTES_HEAD = 4 + 8;
constexpr std::size_t BEGIN_BODY = MAGIC.size() + DIGEST_BODY;
// No body is larger: a commit names at most one cut and one deletion per volume an entry can
// name (16 bits), and a bytes record saves at most a chunk.
constexpr std::uint64_t MAX_BODY = 2 * JOURNAL_CHUNK;
constexpr std::size_t READ_PIECE = 1 << 16;
// At the start of the journal: the length the last flush covered (u64), a CRC-32 of it and
// four zero bytes; all zero until the first flush.
constexpr std::size_t SYNC_SLOT_SIZE = 16;

void put_digest(ByteWriter& out, std::uint64_t at, const FileDigest& digest) {
    out.u64(at, digest.length);
    out.bytes(at + 8, digest.digest);
}

FileDigest get_digest(const ByteReader& in, std::uint64_t at) {
    FileDigest digest;
    digest.length = in.u64(at);
    auto bytes = in.bytes(at + 8, 16);
    std::copy(bytes.begin(), bytes.end(), digest.digest.begin());
    return digest;
}

[[noreturn]] void damaged() {
    throw RecoveryFailure("the journal is damaged");
}

// The length that the last flush of the journal covered, from the slot at its start: 0 when
// no flush has been told there yet (the slot is still zero, or not even whole). Anything
// else in the slot is damage.
std::uint64_t synced_length(File& journal, std::uint64_t length) {
    std::array<std::uint8_t, SYNC_SLOT_SIZE> slot{};
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, slot.size()));
    if (journal.read_at(0, slot.data(), count) != count)
        throw RecoveryFailure("the journal cannot be read");
    if (std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; })) return 0;
    const ByteReader in(slot);
    if (count < slot.size() || crc32_of(in.bytes(0, 8)) != in.u32(8) || in.u32(12) != 0 ||
        in.u64(0) > length || in.u64(0) < SYNC_SLOT_SIZE)
        damaged();
    return in.u64(0);
}

void read_body(JournalContents& contents, std::uint32_t kind, const ByteReader& body,
               std::uint64_t body_position) {
    const bool first = !contents.begin;
    if ((kind == BEGIN) != first || contents.commit) damaged();
    switch (kind) {
        case BEGIN: {
            if (body.size() != BEGIN_BODY) damaged();
            auto magic = body.bytes(0, MAGIC.size());
            if (!std::equal(magic.begin(), magic.end(), MAGIC.begin())) damaged();
            contents.begin = JournalBegin{get_digest(body, MAGIC.size())};
            return;
        }
        case VOLUME: {
            if (body.size() != 12) damaged();
            const VolumeBefore volume{body.u32(0), body.u64(4)};
            for (const VolumeBefore& known : contents.volumes)
                if (known.number == volume.number) damaged();
            contents.volumes.push_back(volume);
            return;
        }
        case BYTES: {
            if (body.size() < BYTES_HEAD) damaged();
            contents.saved.push_back(
                {body.u32(0), body.u64(4), body.size() - BYTES_HEAD, body_position + BYTES_HEAD});
            return;
        }
        case COMMIT: {
            JournalCommit commit;
            commit.header = get_digest(body, 0);
            std::uint64_t at = DIGEST_BODY;
            const std::uint32_t cuts = body.u32(at);
            at += 4;
            for (std::uint32_t i = 0; i < cuts; ++i, at += 12)
                commit.cuts.push_back({body.u32(at), body.u64(at + 4)});
            const std::uint32_t deletions = body.u32(at);
            at += 4;
            for (std::uint32_t i = 0; i < deletions; ++i, at += 4)
                commit.deletions.push_back(body.u32(at));
            if (at != body.size()) damaged();
            contents.commit = std::move(commit);
            return;
        }
        default:
            damaged();
    }
}

}  // namespace

std::string journal_path(const CabinetSet& set) {
    return header_path(set) + "-journal";
}

std::string resolved_header_path(const CabinetSet& set) {
    const std::string path = header_path(set);
    return resolved_path(path).value_or(path);
}

std::string new_header_path(const CabinetSet& set) {
    return resolved_header_path(set) + "-new";
}

FileDigest digest_of(File& file) {
    FileDigest result;
    Md5Digest md5;
    md5_init(md5);
    std::vector<std::uint8_t> piece(READ_PIECE);
    for (;;) {
        const std::size_t got = file.read_at(result.length, piece.data(), piece.size());
        if (got == 0 && file.last_error() != 0) fatal_read(file.last_error());
        if (got == 0) break;
        md5_update(md5, piece.data(), got);
        result.length += got;
    }
    md5_final(result.digest, md5);
    return result;
}

JournalContents read_journal(File& journal) {
    const auto length = journal.length();
    if (!length) throw RecoveryFailure("the journal cannot be read");
    JournalContents contents;
    const std::uint64_t synced = synced_length(journal, *length);
    std::uint64_t position = SYNC_SLOT_SIZE;
    std::vector<std::uint8_t> record;
    // A record that does not read (cut short, never arrived, or arrived in another order than
    // the ones behind it) ends the journal where no flush had covered it yet: every change
    // waits for the flush of the records that undo it, so nothing was changed on the strength
    // of it or of anything behind it. Below the length the last flush covered, it is damage.
    auto ends_here = [&] {
        if (position < synced) damaged();
    };
    while (position < *length) {
        const std::uint64_t left = *length - position;
        std::array<std::uint8_t, RECORD_HEAD> head{};
        if (left < RECORD_HEAD) {
            ends_here();
            break;
        }
        if (journal.read_at(position, head.data(), head.size()) != head.size())
            throw RecoveryFailure("the journal cannot be read");
        const std::uint32_t kind = ByteReader(head).u32(0);
        const std::uint64_t size = ByteReader(head).u32(4);
        const bool plausible = contents.begin ? kind >= BEGIN && kind <= COMMIT && size <= MAX_BODY
                                              : kind == BEGIN && size == BEGIN_BODY;
        const std::uint64_t whole = RECORD_HEAD + size + RECORD_TAIL;
        if (!plausible || whole > left) {
            ends_here();
            break;
        }
        record.resize(static_cast<std::size_t>(whole));
        if (journal.read_at(position, record.data(), record.size()) != record.size())
            throw RecoveryFailure("the journal cannot be read");
        const ByteReader in(record);
        const std::uint32_t crc = crc32_of(in.bytes(0, RECORD_HEAD + size));
        if (crc != in.u32(RECORD_HEAD + size)) {
            ends_here();
            break;
        }
        // A record whose CRC holds was written whole by this program: a body that does not
        // read is damage wherever it lies.
        try {
            read_body(contents, kind, ByteReader(in.bytes(RECORD_HEAD, size)),
                      position + RECORD_HEAD);
        } catch (const DamagedSet&) {
            damaged();
        }
        position += whole;
    }
    return contents;
}

JournalWriter::JournalWriter(File file) : file_(std::move(file)), end_(SYNC_SLOT_SIZE) {}

std::span<std::uint8_t> JournalWriter::start(std::uint32_t kind, std::size_t size) {
    record_.resize(RECORD_HEAD + size + RECORD_TAIL);
    ByteWriter out(record_);
    out.u32(0, kind);
    out.u32(4, static_cast<std::uint32_t>(size));
    return std::span(record_).subspan(RECORD_HEAD, size);
}

void JournalWriter::finish() {
    const std::size_t crc_at = record_.size() - RECORD_TAIL;
    const std::uint32_t crc = crc32_of(std::span(record_).first(crc_at));
    ByteWriter(record_).u32(crc_at, crc);
    write_exactly(file_, end_, record_);
    end_ += record_.size();
}

void JournalWriter::begin(const JournalBegin& begin) {
    const std::array<std::uint8_t, SYNC_SLOT_SIZE> nothing_synced{};
    write_exactly(file_, 0, nothing_synced);
    ByteWriter out(start(BEGIN, BEGIN_BODY));
    out.bytes(0, MAGIC);
    put_digest(out, MAGIC.size(), begin.header);
    finish();
}

void JournalWriter::volume(const VolumeBefore& volume) {
    ByteWriter out(start(VOLUME, 12));
    out.u32(0, volume.number);
    out.u64(4, volume.length);
    finish();
}

std::span<std::uint8_t> JournalWriter::start_bytes(std::uint32_t number, std::uint64_t offset,
                                                   std::size_t size) {
    auto body = start(BYTES, BYTES_HEAD + size);
    ByteWriter out(body);
    out.u32(0, number);
    out.u64(4, offset);
    return body.subspan(BYTES_HEAD);
}

void JournalWriter::commit(const JournalCommit& commit) {
    ByteWriter out(
        start(COMMIT, DIGEST_BODY + 4 + 12 * commit.cuts.size() + 4 + 4 * commit.deletions.size()));
    put_digest(out, 0, commit.header);
    std::uint64_t at = DIGEST_BODY;
    out.u32(at, static_cast<std::uint32_t>(commit.cuts.size()));
    at += 4;
    for (const VolumeCutLength& cut : commit.cuts) {
        out.u32(at, cut.number);
        out.u64(at + 4, cut.length);
        at += 12;
    }
    out.u32(at, static_cast<std::uint32_t>(commit.deletions.size()));
    at += 4;
    for (std::uint32_t number : commit.deletions) {
        out.u32(at, number);
        at += 4;
    }
    finish();
}

void JournalWriter::sync() {
    if (!file_.sync()) fatal_write(file_.last_error());
    if (synced_ == end_) return;
    // Written only once the flush is done, so that it never claims more than that flush
    // covered; it reaches the disk with the next one, or not at all.
    synced_ = end_;
    std::array<std::uint8_t, SYNC_SLOT_SIZE> slot{};
    ByteWriter out(slot);
    out.u64(0, synced_);
    out.u32(8, crc32_of(std::span(slot).first(8)));
    write_exactly(file_, 0, slot);
}

}  // namespace is6cab
