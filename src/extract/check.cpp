#include "extract/check.hpp"

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/records.hpp"
#include "extract/digest_check.hpp"
#include "extract/expansion_failure.hpp"
#include "extract/stored_data_reader.hpp"
#include "stream/background_digest.hpp"
#include "stream/file_flow.hpp"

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

// Expands the file's stored data into the digest. False when the decoder fails or meets
// deflate data it cannot inflate; anything thrown inside ends the run (exit code 26), as it
// does in extraction.
bool expand(StoredDataReader& reader, std::size_t position, DigestSink& sink) {
    try {
        const Decoded decoded = reader.expand(position, sink, nullptr);
        return decoded.end == DecodeEnd::whole && !decoded.met_damaged_data;
    } catch (...) {
        fatal_expansion_exception();
    }
}

Finding check_file(const CabinetSet& set, StoredDataReader& reader, BackgroundDigest& plain_digest,
                   std::size_t position, std::uint32_t index) {
    // The selected entry tells how its data is stored and what it must read back as; the
    // head of its link chain tells where the data lies.
    const FileDescriptor& selected = set.files.at(index);
    const FileDescriptor& holder = set.files[data_holder(set.files, index)];
    // Volumes are numbered from 1: stored data said to lie in volume 0 is damage.
    if (holder.volume == 0 && holder.compressed_size != 0)
        throw DamagedSet("stored data in volume 0");

    plain_digest.begin();
    DigestSink sink(plain_digest);
    bool expanded = true;
    if (selected.is_compressed()) {
        expanded = expand(reader, position, sink);
    } else {
        reader.copy(position, sink, selected.is_scrambled());
    }
    const Md5Result digest = plain_digest.finish();

    if (!expanded) return Finding::cannot_decompress;
    if (sink.written() != selected.expanded_size) return Finding::size_differs;
    if (has_digest(selected) && digest != selected.md5) return Finding::digest_differs;
    return Finding::good;
}

}  // namespace

std::uint32_t check_files(const Options& options, const CabinetSet& set,
                          const FileSelection& selection, ExtractPass pass) {
    BackgroundDigest plain_digest;
    StoredDataReader reader(set, selection, pass, false);

    std::uint32_t checked = 0;
    std::uint32_t damaged = 0;
    for (std::size_t position = 0; position < selection.size(); ++position) {
        const SelectionEntry& entry = selection[position];
        const Finding finding = check_file(set, reader, plain_digest, position, entry.file_index);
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
