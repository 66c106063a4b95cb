#pragma once

// What the tests of the chunk codec share: data to compress, a source and sink in memory
// that records every write, and an encoder and decoder over it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "builder/cab_builder.hpp"
#include "stream/byte_flow.hpp"
#include "stream/chunk_decoder.hpp"
#include "stream/chunk_encoder.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::chunk_testing {

using testing::ThreadSetting;

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t BLOCK = 32000;

inline Bytes text_bytes(std::size_t size, unsigned seed = 1) {
    // Compressible but not trivial: words drawn from a small vocabulary.
    static const char* const words[] = {"cabinet ", "volume ", "chunk ", "deflate ",
                                        "file ",    "header ", "data ",  "group "};
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const char* word = words[random() % 8];
        while (*word && bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(*word++));
    }
    return bytes;
}

inline Bytes random_bytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A run's source and sink, in memory: input delivered in reads of at most `read_limit`
// bytes, every write recorded.
struct Memory final : ByteSource, ByteSink {
    Bytes input;
    std::size_t read_position = 0;
    std::uint32_t read_limit = UINT32_MAX;
    int fail_read_after = -1;  // reads that succeed before one fails; -1 never
    int fail_write_after = -1;
    int reads = 0;
    Bytes output;
    std::vector<std::uint32_t> write_sizes;
    std::vector<std::size_t> output_at_read;  // bytes written before each read
    // Whether a read of `count` bytes is quiet; every read is without one.
    bool (*guard)(std::uint32_t count, const Memory& memory) = nullptr;
    // Told of every read.
    std::function<void(const Memory&)> on_read;

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        if (on_read) on_read(*this);
        output_at_read.push_back(output.size());
        if (fail_read_after >= 0 && reads++ >= fail_read_after) return std::nullopt;
        std::size_t n =
            std::min<std::size_t>({into.size(), read_limit, input.size() - read_position});
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(read_position), n, into.begin());
        read_position += n;
        return n;
    }
    bool reads_quietly(std::size_t count) const override {
        return !guard || guard(static_cast<std::uint32_t>(count), *this);
    }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (fail_write_after >= 0 && static_cast<int>(write_sizes.size()) >= fail_write_after)
            return false;
        output.insert(output.end(), bytes.begin(), bytes.end());
        write_sizes.push_back(static_cast<std::uint32_t>(bytes.size()));
        return true;
    }
};

// An encoder and a decoder over one memory at a time, at the program's deflate level.
struct Layer {
    explicit Layer(Memory& over) : memory(&over) {}
    EncodeEnd compress() { return encoder.encode(*memory, *memory, 8); }
    DecodeEnd expand(ByteSource* next = nullptr) {
        const Decoded decoded = decoder.decode(*memory, *memory, next);
        damaged = decoded.met_damaged_data;
        return decoded.end;
    }
    Memory* memory;
    ChunkEncoder encoder;
    ChunkDecoder decoder;
    bool damaged = false;  // of the last expand
};

// The chunks of a stored form, split at their length fields.
inline std::vector<Bytes> split_chunks(const Bytes& stored) {
    std::vector<Bytes> chunks;
    std::size_t at = 0;
    while (at + 2 <= stored.size()) {
        std::size_t length = stored[at] | stored[at + 1] << 8;
        EXPECT_LE(at + 2 + length, stored.size());
        chunks.emplace_back(stored.begin() + static_cast<std::ptrdiff_t>(at + 2),
                            stored.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    EXPECT_EQ(at, stored.size());
    return chunks;
}

// Inflates one chunk on its own, as a complete raw deflate stream.
inline Bytes inflate_alone(const Bytes& deflated) {
    auto plain = testing::raw_inflate(deflated);
    EXPECT_TRUE(plain.has_value());
    return plain.value_or(Bytes{});
}

// Raw deflate of `data`, ended with `flush` (Z_FINISH for a final block).
inline Bytes deflate_raw(const Bytes& data, int flush, int level = 6) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(data.size() + 1024);
    stream.next_in = const_cast<std::uint8_t*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, flush);
    EXPECT_EQ(result, flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes chunk(const Bytes& deflated) {
    Bytes bytes{static_cast<std::uint8_t>(deflated.size()),
                static_cast<std::uint8_t>(deflated.size() >> 8)};
    return concat(bytes, deflated);
}

// The chunks libdeflate refuses, and one it takes, built here.
inline Bytes no_final_block() {
    return deflate_raw(text_bytes(20000, 4), Z_SYNC_FLUSH);
}
inline Bytes past_the_room() {
    return deflate_raw(Bytes(300000, 'z'), Z_FINISH, 9);  // 300 kB from a few hundred bytes
}

// A stored form with every kind of chunk: good ones, refused ones, a damaged one, one that
// ends early inside its length, one longer than a block, and one that came short.
inline Bytes mixed_stored_form() {
    Bytes stored;
    for (unsigned i = 0; i < 4; ++i)
        stored = concat(stored, chunk(deflate_raw(text_bytes(BLOCK, i), Z_FINISH)));
    stored = concat(stored, chunk(no_final_block()));
    stored = concat(stored, chunk(Bytes(300, 0xFF)));  // damaged
    stored = concat(stored, chunk(past_the_room()));
    // Ends early: the rest of its length is read as chunks of its own.
    stored = concat(stored, chunk(concat(deflate_raw(text_bytes(500, 8), Z_FINISH),
                                         chunk(deflate_raw(text_bytes(700, 9), Z_FINISH)))));
    stored = concat(stored, chunk(deflate_raw(random_bytes(45000, 3), Z_FINISH, 0)));  // > block
    for (unsigned i = 4; i < 9; ++i)
        stored = concat(stored, chunk(deflate_raw(text_bytes(9000 + i, i), Z_FINISH)));
    // The last chunk claims more bytes than there are.
    Bytes last = chunk(deflate_raw(text_bytes(3000, 11), Z_FINISH));
    last[0] = static_cast<std::uint8_t>(last[0] + 40);
    return concat(stored, last);
}

}  // namespace is6cab::chunk_testing
