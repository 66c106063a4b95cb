#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"
#include "stream/stream_context.hpp"

// Reads the stored bytes of one file of the set in order, following them from volume to
// volume: each volume's piece of the file is taken from that volume's header.
namespace is6cab {

// The user data of read_volumes; as a StreamContext it is also that of write_output.
// `source` points at `volume` while a volume is open and is null otherwise; `digest` is
// not used. The reader stays where it was made, since `source` points into it.
struct VolumeReader : StreamContext {
    explicit VolumeReader(const CabinetSet& cabinet_set) : set(&cabinet_set) {}
    VolumeReader(const VolumeReader&) = delete;
    VolumeReader& operator=(const VolumeReader&) = delete;

    // Sets the reader up for the stored bytes of one file: those of the descriptor
    // `file_index` (the data holder), starting in `volume` at `data_offset`, `size` bytes
    // long. Writes go to `output` from its start. A volume still open is closed.
    void begin_file(File* output, std::uint32_t file_index, std::uint32_t volume,
                    std::uint64_t data_offset, std::uint64_t size);
    // begin_file without an output yet, for reading a file's first chunks ahead of its
    // turn: opens the first volume when that can be done without a word to the user (see
    // read_volumes_is_quiet). False, with no volume open, when it cannot or there is
    // nothing to read.
    bool begin_file_quietly(std::uint32_t file_index, std::uint32_t volume,
                            std::uint64_t data_offset, std::uint64_t size);
    // The output of a file begun quietly, when its turn comes: writes go to it from its
    // start, and reading goes on where it stands.
    void set_output(File* output);
    void close_volume();

    const CabinetSet* set;
    std::uint32_t file_index = 0;
    std::uint32_t next_volume = 0;  // number of the next volume file to open
    std::uint64_t data_offset = 0;  // where the bytes begin in a volume that holds them whole
    std::uint64_t piece_remaining =
        0;        // bytes of the file's piece in the open volume not yet delivered
    File volume;  // the volume file now open, if any

    // Small requests (a chunk's length, a chunk) are served from bytes read ahead from the
    // open volume's piece, so that expanding a file costs about one read call for several
    // chunks; `source_position` is where the volume is read next, after these bytes.
    std::vector<std::uint8_t> ahead;
    std::size_t ahead_begin = 0;
    std::size_t ahead_end = 0;
};

// Bytes read ahead from a volume at a time; requests of this size or more bypass them.
inline constexpr std::size_t VOLUME_READ_AHEAD = 262144;

// ZData read callback over the reader's file (user_data: the VolumeReader as a
// StreamContext). A request that crosses from one volume into the next is filled from
// both; the volume stays open across calls while its piece lasts. Fails when nothing can
// be read although bytes remain. A volume that cannot be opened ends the run (exit code 2).
std::int32_t read_volumes(std::uint8_t* buffer, std::uint32_t* count, void* user_data);

// Moves the reader's bytes straight from the volumes to its destination with the kernel's
// in-file copy, counting them as write_output does, for as long as whole pieces copy so;
// the rest (all of it, where the system has no such copy) is left to read_volumes. A volume
// that cannot be opened ends the run (exit code 2), as in read_volumes.
void copy_volumes_inside_system(VolumeReader& reader);

// ZData read guard over the same reader: true when a read of `count` bytes is served from
// the volume already open (or finds the data ended), so that it opens no volume and
// allocates nothing, and so can neither end the run nor print.
bool read_volumes_is_quiet(std::uint32_t count, void* user_data);

}  // namespace is6cab
