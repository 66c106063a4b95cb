#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"
#include "stream/byte_flow.hpp"
#include "stream/file_flow.hpp"
#include "stream/open_volumes.hpp"

// Reads the stored bytes of one file of the set in order, following them from volume to
// volume: each volume's piece of the file is taken from that volume's header.
namespace is6cab {

// The stored bytes of one file, as a source. The reader stays where it was made.
class VolumeReader final : public ByteSource {
  public:
    // With `volumes`, the volumes are opened through them, and stay open after the file.
    explicit VolumeReader(const CabinetSet& cabinet_set, OpenVolumes* volumes = nullptr)
        : set_(&cabinet_set), volumes_(volumes) {}
    VolumeReader(const VolumeReader&) = delete;
    VolumeReader& operator=(const VolumeReader&) = delete;

    // Sets the reader up for the stored bytes of one file: those of the descriptor
    // `file_index` (the data holder), starting in `volume` at `data_offset`, `size` bytes
    // long. A volume still open is closed.
    void begin_file(std::uint32_t file_index, std::uint32_t volume, std::uint64_t data_offset,
                    std::uint64_t size);
    // begin_file for reading a file's first chunks ahead of its turn, which opens nothing
    // yet: begin_reading_ahead opens the first volume, when that can be done without a word
    // to the user, and when it is not the file `being_written` (a volume the set is missing
    // may be written as one of its files: it is read in its turn, once it is whole).
    void begin_file_ahead(std::uint32_t file_index, std::uint32_t volume, std::uint64_t data_offset,
                          std::uint64_t size, File* being_written);
    void close_volume();

    // A request that crosses from one volume into the next is filled from both; the volume
    // stays open across calls while its piece lasts. Fails when nothing can be read although
    // bytes remain. A volume that cannot be opened ends the run (exit code 2).
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override;
    // True when a read of `count` bytes is served from the volume already open (or finds the
    // data ended), so that it opens no volume and allocates nothing, and so can neither end
    // the run nor print.
    bool reads_quietly(std::size_t count) const override;
    // False, with no volume of its own open, when the first volume cannot be opened quietly
    // (see begin_file_ahead) or there is nothing to read.
    bool begin_reading_ahead() override;
    // Moves the bytes straight from the volumes to the sink's file with the kernel's in-file
    // copy, for as long as whole pieces copy so; the rest (all of it, where the system has
    // no such copy) is left to read. A volume that cannot be opened ends the run (exit code
    // 2), as in read.
    void copy_inside_system(FileSink& sink);

    // The volume file now open, if any.
    File* open_volume() { return volume_ ? &volume_->file : nullptr; }
    std::uint64_t remaining() const { return remaining_; }

  private:
    void open_next_volume();
    void enter_volume(std::shared_ptr<OpenedVolume> opened);

    const CabinetSet* set_;
    OpenVolumes* volumes_;
    std::uint32_t file_index_ = 0;
    std::uint32_t next_volume_ = 0;  // number of the next volume file to open
    std::uint64_t data_offset_ = 0;  // where the bytes begin in a volume that holds them whole
    std::uint64_t remaining_ = 0;    // bytes still to deliver
    // Bytes of the file's piece in the open volume not yet delivered.
    std::uint64_t piece_remaining_ = 0;
    std::shared_ptr<OpenedVolume> volume_;  // the volume now open, if any
    std::uint64_t source_position_ = 0;
    // Set by begin_file_ahead: the file that the volume opened ahead must not be.
    bool may_read_ahead_ = false;
    File* being_written_ = nullptr;

    // Small requests (a chunk's length, a chunk) are served from bytes read ahead from the
    // open volume's piece, so that expanding a file costs about one read call for several
    // chunks; `source_position_` is where the volume is read next, after these bytes.
    std::vector<std::uint8_t> ahead_;
    std::size_t ahead_begin_ = 0;
    std::size_t ahead_end_ = 0;
};

// Bytes read ahead from a volume at a time; requests of this size or more bypass them.
inline constexpr std::size_t VOLUME_READ_AHEAD = 262144;

}  // namespace is6cab
