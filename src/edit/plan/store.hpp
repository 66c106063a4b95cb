#pragma once

#include <cstdint>
#include <string>

#include "edit/plan/volume_use.hpp"
#include "edit/transaction/edit_transaction.hpp"
#include "platform/file.hpp"
#include "stream/background_digest.hpp"
#include "stream/chunk_encoder.hpp"

// Putting a disk file's bytes into the set as the stored data of one entry.
namespace is6cab {

// Deflate level of stored chunks.
inline constexpr int STORE_COMPRESSION_LEVEL = 8;

// What storing needs for a whole command: the chunk workers, and the digest thread that takes
// the MD5 of the plain bytes while they are compressed.
struct StoreWorkers {
    ChunkEncoder encoder;
    BackgroundDigest digest;
};

// Compressed data is kept when it takes at most 95 % of the plain size (the product in
// double precision; equality keeps it).
bool compression_gains_enough(std::uint64_t compressed, std::uint64_t plain);

// The volume that receives new data for file `file_index`, as the edit holds it: the highest
// volume of the set when the file's group already has data past volume 1, else volume 1;
// then on past every volume whose last file runs on into the next one. The volume's
// last_file_index becomes the file's, and so does the entry's volume (counted in `volumes`).
EditedVolume& choose_target_volume(EditTransaction& edit, std::uint32_t file_index,
                                   VolumesInUse& volumes);

// Appends the bytes of the disk file `source` (opened from `disk_path`) to the chosen volume
// and makes them the entry's stored data: as chunks when the entry is flagged compressed and
// compression gains enough, plainly (scrambled when flagged) otherwise, with the MD5 of the
// plain bytes, the sizes and the place, and the group's totals. The entry's old data must
// have been removed. The data goes behind all the volume holds on disk and takes its place
// at the volume's end as the edit has it.
void store_file_data(EditTransaction& edit, std::uint32_t file_index, const std::string& disk_path,
                     File& source, StoreWorkers& workers, VolumesInUse& volumes);

}  // namespace is6cab
