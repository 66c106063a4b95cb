#include "extract/check.hpp"

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/records.hpp"
#include "extract/digest_check.hpp"
#include "extract/expansion_failure.hpp"
#include "extract/file_readers.hpp"
#include "stream/background_digest.hpp"
#include "stream/data_streams.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {
namespace {

enum class Finding { good, cannot_decompress, size_differs, digest_differs };

const char* text_of(Finding finding) {
    switch (finding) {
        case Finding::good:
            return "OK";
        case Finding::cannot_decompress:
            return "can not be decompressed";
        case Finding::size_differs:
            return "size does not match";
        case Finding::digest_differs:
            return "MD5 does not match";
    }
    return "";
}

// Runs the reader's file through the ZData layer. False when the layer fails or meets
// deflate data it cannot inflate; anything thrown inside ends the run (exit code 26), as
// it does in extraction.
bool expand(DataStreams& streams) {
    ZDataStream& zdata = streams.zdata;
    try {
        const bool expanded = zdata.begin_run(0) == ZDATA_OK && zdata.expand(0) == ZDATA_OK &&
                              !zdata.met_damaged_data();
        zdata.end_run();
        return expanded;
    } catch (...) {
        fatal_expansion_exception();
    }
}

// The reader of a check: the plain bytes go to a digest instead of a file.
struct CheckReader : VolumeReader {
    CheckReader(const CabinetSet& set, BackgroundDigest& digest)
        : VolumeReader(set), plain_digest(&digest) {}
    BackgroundDigest* plain_digest;
};

// ZData write callback of a check (user_data: the CheckReader as a StreamContext): digests
// the bytes and counts them in `written`.
std::int32_t digest_output(std::uint8_t* buffer, std::uint32_t* count, void* user_data) {
    auto& reader = static_cast<CheckReader&>(*static_cast<StreamContext*>(user_data));
    reader.plain_digest->add(buffer, *count);
    reader.written += *count;
    return 0;
}

Finding check_file(const CabinetSet& set, DataStreams& streams, FileReaders& readers,
                   BackgroundDigest& plain_digest, std::size_t position, std::uint32_t index) {
    // The selected entry tells how its data is stored and what it must read back as; the
    // head of its link chain tells where the data lies.
    const FileDescriptor& selected = set.files.at(index);
    const std::uint32_t holder_index = data_holder(set.files, index);
    const FileDescriptor& holder = set.files[holder_index];
    // Volumes are numbered from 1: stored data said to lie in volume 0 is damage.
    if (holder.volume == 0 && holder.compressed_size != 0)
        throw DamagedSet("stored data in volume 0");

    plain_digest.begin();
    VolumeReader& reader = readers.reader_for(position, nullptr, holder_index, holder);
    bool expanded = true;
    if (selected.is_compressed()) {
        expanded = expand(streams);
    } else {
        readers.read_ahead_of_copy();
        copy_stored_data(reader, selected.is_scrambled(), digest_output);
    }
    reader.close_volume();
    const Md5Result digest = plain_digest.finish();

    if (!expanded) return Finding::cannot_decompress;
    if (reader.written != selected.expanded_size) return Finding::size_differs;
    if (has_digest(selected) && digest != selected.md5) return Finding::digest_differs;
    return Finding::good;
}

}  // namespace

std::uint32_t check_files(const Options& options, const CabinetSet& set,
                          const FileSelection& selection, ExtractPass pass) {
    BackgroundDigest plain_digest;
    CheckReader first(set, plain_digest), second(set, plain_digest);
    // After the readers and the digest, so that the layer's workers stop before they go.
    DataStreams streams;
    FileReaders readers(set, selection, streams, first, second, pass, false);
    setup_data_streams(streams, first, digest_output);

    std::uint32_t checked = 0;
    std::uint32_t damaged = 0;
    for (std::size_t position = 0; position < selection.size(); ++position) {
        const SelectionEntry& entry = selection[position];
        const Finding finding =
            check_file(set, streams, readers, plain_digest, position, entry.file_index);
        ++checked;
        if (finding != Finding::good) ++damaged;
        if (finding != Finding::good || options.verbose)
            out(cabinet_path_of(set, entry.file_index, options.groups_as_dirs) + ": " +
                text_of(finding) + "\n");
    }
    if (options.supplementary_output) errf("%u files checked, %u damaged\n", checked, damaged);
    return damaged;
}

}  // namespace is6cab
