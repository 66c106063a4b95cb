#pragma once

#include <cstddef>
#include <cstdint>

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"
#include "select/selection.hpp"
#include "stream/data_streams.hpp"
#include "stream/volume_reader.hpp"

namespace is6cab {

// How extraction and checking read the stored data. across_files: while a file's last
// chunks are written, the next file's first ones are read and expanded, so that every
// processor stays busy from file to file. per_file: each file's data is read in its turn;
// kept as the reference that the program's results are compared with.
enum class ExtractPass { across_files, per_file };

// The two readers of a run over the selection's files, taking turns: the one whose file is
// being written, and a spare that reads the next file's first chunks ahead, so that the
// data layer's workers expand them while the file before is written (or its plain data
// moves). Only what can be read without a word to the user is read ahead; the rest waits
// for its turn, and everything shown comes in the order of the files.
class FileReaders {
  public:
    // The readers and the layer stay where they are for the run; the layer is set up over
    // `first`. With `skips_unsafe`, a file whose name leads outside is never read.
    FileReaders(const CabinetSet& set, const FileSelection& selection, DataStreams& streams,
                VolumeReader& first, VolumeReader& second, ExtractPass pass, bool skips_unsafe);
    FileReaders(const FileReaders&) = delete;
    FileReaders& operator=(const FileReaders&) = delete;

    // The reader of the file at `position` in the selection, set up for the stored data of
    // its holder (the head of its link chain), writing to `output` (may be null): the
    // spare, when it has read ahead for this file, else the other one, begun now.
    VolumeReader& reader_for(std::size_t position, File* output, std::uint32_t holder_index,
                             const FileDescriptor& holder);
    // The current file's data moves without the layer: the next file's first chunks go to
    // the workers now.
    void read_ahead_of_copy();

  private:
    // The layer's question when a file's chunks are all read: the spare reader, set up for
    // the next file, when that file's data may be read now.
    static void* next_run(void* data);
    bool begin_next_quietly();

    static constexpr std::size_t NOTHING_AHEAD = SIZE_MAX;

    const CabinetSet& set_;
    const FileSelection& selection_;
    ZDataStream& zdata_;
    VolumeReader* current_;
    VolumeReader* spare_;
    const bool across_files_;
    const bool skips_unsafe_;
    std::size_t position_ = 0;           // of the file being written, in the selection
    std::size_t ahead_ = NOTHING_AHEAD;  // of the file the spare reader has read ahead for
};

}  // namespace is6cab
