#pragma once

#include <cstdint>

#include "platform/file.hpp"
#include "platform/interrupts.hpp"
#include "stream/background_digest.hpp"
#include "stream/byte_flow.hpp"
#include "stream/md5.hpp"

// Sources and sinks over open files. Files have no position of their own: each keeps where
// its next read or write goes.
namespace is6cab {

// `remaining` bytes of a disk file from `position` on (a file being stored), each one fed to
// the digest when there is one.
class DiskFileSource final : public ByteSource {
  public:
    DiskFileSource(File& file, std::uint64_t remaining, BackgroundDigest* digest)
        : file_(file), remaining_(remaining), digest_(digest) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override;

    std::uint64_t position() const { return position_; }

  private:
    File& file_;
    std::uint64_t position_ = 0;
    std::uint64_t remaining_;
    BackgroundDigest* digest_;
};

// Writes to a file from `position` on, counting what it takes; a file that is no regular
// file (a pipe, a device) takes the bytes in order, without positions. With a digest, every
// byte written is also digested.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(File& file, std::uint64_t position = 0, BackgroundDigest* digest = nullptr)
        : file_(file), position_(position), digest_(digest) {}

    bool write(std::span<const std::uint8_t> bytes) override;
    // Bytes that went to the file without passing through write (the kernel's in-file copy).
    void count_copied(std::uint64_t count) {
        position_ += count;
        written_ += count;
    }

    File& file() { return file_; }
    std::uint64_t position() const { return position_; }
    std::uint64_t written() const { return written_; }
    bool digests() const { return digest_ != nullptr; }

  private:
    File& file_;
    std::uint64_t position_;
    std::uint64_t written_ = 0;
    BackgroundDigest* digest_;
};

// Takes the bytes into a digest only, when there is one, and counts them (a check reads what
// extraction would write).
class DigestSink final : public ByteSink {
  public:
    explicit DigestSink(BackgroundDigest* digest) : digest_(digest) {}

    bool write(std::span<const std::uint8_t> bytes) override {
        stop_if_interrupted();
        if (digest_) digest_->add(bytes.data(), bytes.size());
        written_ += bytes.size();
        return true;
    }
    std::uint64_t written() const { return written_; }

  private:
    BackgroundDigest* digest_;
    std::uint64_t written_ = 0;
};

}  // namespace is6cab
