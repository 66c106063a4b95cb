#pragma once

#include <cstddef>
#include <cstdint>

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"
#include "select/selection.hpp"
#include "stream/byte_flow.hpp"
#include "stream/chunk_decoder.hpp"
#include "stream/file_flow.hpp"
#include "stream/open_volumes.hpp"
#include "stream/volume_reader.hpp"

namespace is6cab {

// How extraction and checking read the stored data. across_files: while a file's last
// chunks are written, the next file's first ones are read and expanded, so that every
// processor stays busy from file to file. per_file: each file's data is read in its turn;
// kept as the reference that the program's results are compared with.
enum class ExtractPass { across_files, per_file };

// The data path of a run over the selection's files, for extraction and checking: the
// stored bytes of each file in the order of the selection, expanded or copied into a sink.
//
// Two volume readers take turns: the one whose file is being written, and a spare that has
// the next file's stored bytes begun, so that the decoder's workers expand that file's
// first chunks while the file before is written (or its plain data moves). Only what can be
// read without a word to the user is read ahead; the rest waits for its turn, and
// everything shown comes in the order of the files. The volumes stay open from file to
// file.
class StoredDataReader {
  public:
    // With `skips_unsafe`, a file whose name leads outside is never read ahead.
    StoredDataReader(const CabinetSet& set, const FileSelection& selection, ExtractPass pass,
                     bool skips_unsafe);
    StoredDataReader(const StoredDataReader&) = delete;
    StoredDataReader& operator=(const StoredDataReader&) = delete;

    // The stored data of the file at `position` in the selection (that of the head of its
    // link chain), expanded into `sink`. `output` is the file being written, when there is
    // one: a volume the set is missing may be that very file, and is then not read ahead.
    Decoded expand(std::size_t position, ByteSink& sink, File* output);
    // The same for a file stored plain, unscrambled when asked; stops quietly when a read
    // or a write fails.
    void copy(std::size_t position, ByteSink& sink, bool unscramble);
    // The same into a file, with the kernel's in-file copy where it serves.
    void copy_to_file(std::size_t position, FileSink& sink, bool unscramble);
    // The run is about to write the file `path`: a volume kept open is looked at again when
    // it has that name.
    void writing(std::string_view path) { volumes_.writing(path); }

  private:
    // The reader of the file at `position`, set up for its stored data: the spare, when it
    // has read ahead for this file, else the other one, begun now.
    VolumeReader& reader_for(std::size_t position);
    // The spare reader, begun for the file after the current one when the catalogue lets its
    // data be read ahead (it opens its volume once the decoder first reads ahead, quietly,
    // and never as `output`); null when it may not.
    VolumeReader* begin_next_ahead(File* output);
    // Reading ahead while plain data moves: the next file's first chunks go to the workers.
    void read_ahead_of_copy(File* output);

    static constexpr std::size_t NOTHING_AHEAD = SIZE_MAX;

    const CabinetSet& set_;
    const FileSelection& selection_;
    const bool across_files_;
    const bool skips_unsafe_;
    // Declared before the readers that hold them, and the readers before the decoder, whose
    // chunks read ahead name a reader: each goes after what refers to it.
    OpenVolumes volumes_;
    VolumeReader first_;
    VolumeReader second_;
    ChunkDecoder decoder_;
    VolumeReader* current_ = &first_;
    VolumeReader* spare_ = &second_;
    std::size_t position_ = 0;           // of the file being written, in the selection
    std::size_t ahead_ = NOTHING_AHEAD;  // of the file the spare reader has begun
};

}  // namespace is6cab
