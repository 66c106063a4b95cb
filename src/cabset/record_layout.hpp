#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cabset/bytes.hpp"

// A record's layout is written down once, as a function that names each field with its
// offset: `template <class Io, class Record> void some_layout(Io& io, Record& r)`. Run with
// a FieldReader it fills the record from bytes; run with a FieldWriter it stores the record
// into bytes. Reading and writing can therefore never disagree about where a field lies.
namespace is6cab {

class FieldReader {
  public:
    FieldReader(std::span<const std::uint8_t> bytes, std::uint64_t base)
        : in_(bytes), base_(base) {}

    void field(std::uint64_t offset, std::uint8_t& value) { value = in_.u8(base_ + offset); }
    void field(std::uint64_t offset, std::uint16_t& value) { value = in_.u16(base_ + offset); }
    void field(std::uint64_t offset, std::uint32_t& value) { value = in_.u32(base_ + offset); }
    void field(std::uint64_t offset, std::uint64_t& value) { value = in_.u64(base_ + offset); }
    template <std::size_t N>
    void field(std::uint64_t offset, std::array<std::uint8_t, N>& value) {
        auto bytes = in_.bytes(base_ + offset, N);
        std::copy(bytes.begin(), bytes.end(), value.begin());
    }

  private:
    ByteReader in_;
    std::uint64_t base_;
};

class FieldWriter {
  public:
    FieldWriter(std::span<std::uint8_t> bytes, std::uint64_t base) : out_(bytes), base_(base) {}

    void field(std::uint64_t offset, std::uint8_t value) { out_.u8(base_ + offset, value); }
    void field(std::uint64_t offset, std::uint16_t value) { out_.u16(base_ + offset, value); }
    void field(std::uint64_t offset, std::uint32_t value) { out_.u32(base_ + offset, value); }
    void field(std::uint64_t offset, std::uint64_t value) { out_.u64(base_ + offset, value); }
    template <std::size_t N>
    void field(std::uint64_t offset, const std::array<std::uint8_t, N>& value) {
        out_.bytes(base_ + offset, value);
    }

  private:
    ByteWriter out_;
    std::uint64_t base_;
};

// Reads a record of `size` bytes at `base` through its layout; the whole record must lie
// in the bytes, not only the fields the layout names.
template <class Record, class Layout>
Record read_record(std::span<const std::uint8_t> bytes, std::uint64_t base, std::size_t size,
                   Layout layout) {
    ByteReader(bytes).bytes(base, size);
    Record record;
    FieldReader in(bytes, base);
    layout(in, record);
    return record;
}

template <class Record, class Layout>
void write_record(std::span<std::uint8_t> bytes, std::uint64_t base, const Record& record,
                  Layout layout) {
    FieldWriter out(bytes, base);
    layout(out, record);
}

}  // namespace is6cab
