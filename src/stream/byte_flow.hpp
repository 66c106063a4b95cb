#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Where the chunk codec takes its bytes from and where it puts them: a file's plain bytes
// being stored, a file's stored bytes across volumes, an output file, a digest.
namespace is6cab {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Places up to `into.size()` bytes at the front of `into`: how many (0 when the data has
    // ended), or nullopt when the read failed.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> into) = 0;
    // Whether reading `count` bytes now can neither end the run nor show anything, so that
    // the read may be made ahead of writing what comes before it.
    virtual bool reads_quietly(std::size_t count) const {
        static_cast<void>(count);
        return true;
    }
    // Asked once before the first read made ahead of the source's turn, when the reads of the
    // source before it are done: whether it may be read ahead at all, made ready for it
    // without a word to the user.
    virtual bool begin_reading_ahead() { return true; }
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Takes `bytes`; false when they could not be written.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace is6cab
