/*
 * Moves integers of 8 to 64 bits to and from a block of bytes by position, one byte at a time, so
 * the host's byte order and alignment play no part. The reader and the writer mirror each other:
 * the integer accessors get their pointer from a private at(), which gives one out only when the
 * whole field fits. Neither class keeps a cursor or owns the bytes, so fields may be accessed in
 * any order, but the buffer must outlive the object.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// Little-endian fields read from and written to byte spans. Every access is checked
// against the span: a value of a damaged or hostile set that points outside its block
// raises DamagedSet, which ends the run through the catch-all.
namespace is6cab {

struct DamagedSet : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t u8(std::uint64_t offset) const { return at(offset, 1)[0]; }
    std::uint16_t u16(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset, 2);
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    std::uint32_t u32(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset, 4);
        // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would be
        // shifted into the sign bit.
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint64_t u64(std::uint64_t offset) const {
        return static_cast<std::uint64_t>(u32(offset)) | static_cast<std::uint64_t>(u32(offset + 4))
                                                             << 32;
    }
    std::span<const std::uint8_t> bytes(std::uint64_t offset, std::uint64_t count) const {
        return {at(offset, count), static_cast<std::size_t>(count)};
    }
    // The NUL-terminated string at `offset`; a string without its NUL is damage.
    std::string c_string(std::uint64_t offset) const;

  private:
    const std::uint8_t* at(std::uint64_t offset, std::uint64_t count) const {
        // Subtracting avoids a sum that could wrap. In a 10-byte block, offset 8 with count 4
        // throws because 4 > 2, while offset 10 with count 0 passes.
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            throw DamagedSet("field outside its block");
        return bytes_.data() + offset;
    }
    std::span<const std::uint8_t> bytes_;
};

class ByteWriter {
  public:
    explicit ByteWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    void u8(std::uint64_t offset, std::uint8_t value) { at(offset, 1)[0] = value; }
    void u16(std::uint64_t offset, std::uint16_t value) {
        std::uint8_t* p = at(offset, 2);
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
    }
    void u32(std::uint64_t offset, std::uint32_t value) {
        std::uint8_t* p = at(offset, 4);
        // The lowest byte goes first: 0x12345678 is stored as 78 56 34 12.
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void u64(std::uint64_t offset, std::uint64_t value) {
        u32(offset, static_cast<std::uint32_t>(value));
        u32(offset + 4, static_cast<std::uint32_t>(value >> 32));
    }
    void bytes(std::uint64_t offset, std::span<const std::uint8_t> data);

  private:
    std::uint8_t* at(std::uint64_t offset, std::uint64_t count) {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            throw DamagedSet("field outside its block");
        return bytes_.data() + offset;
    }
    std::span<std::uint8_t> bytes_;
};

}  // namespace is6cab
