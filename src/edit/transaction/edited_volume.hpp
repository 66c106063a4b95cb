#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cabset/header_block.hpp"
#include "edit/transaction/byte_ranges.hpp"
#include "edit/transaction/volume_contents.hpp"
#include "platform/file.hpp"

// One volume as an edit holds it: its block, its length and where each of its bytes lies in
// the file on disk. Removals and block changes are made here, in memory, and checked as if
// they were carried out at once; the bytes stay where they are until the transaction writes
// the volume out at the end, when every byte that is kept moves down once, into the place
// that all the removals together give it. New data goes behind everything the file holds on
// disk, through a VolumeAppender. The file itself is the transaction's: no editing code can
// write to it around the journal.
namespace is6cab {

class EditTransaction;
class VolumeAppender;

// The hole is [start, next); the block [next, tail) moves down to start, and the volume
// ends behind it. next never lies above the end of the removed bytes: where another file's
// data begins inside them, the hole ends there.
struct VolumeCut {
    std::uint64_t start = 0;
    std::uint64_t next = 0;
    std::uint64_t tail = 0;

    std::uint64_t gap() const { return next - start; }
    std::uint64_t moved() const { return tail - next; }
};

class EditedVolume {
  public:
    std::uint32_t number() const { return number_; }
    // The block as the edit has changed it; written out at the end when it differs.
    HeaderBlock& block() { return block_; }
    const HeaderBlock& block() const { return block_; }
    // The volume's length as the edit has it.
    std::uint64_t length() const { return length_; }

    // The hole [start, next) closes over the block [next, tail), and the volume ends behind it.
    void cut(const VolumeCut& cut);
    // The volume ends at `length` (not above its length).
    void truncate(std::uint64_t length);

    // The index of the volume's contents while the edit keeps one (EditTransaction::indexed):
    // the offsets of the volume's entries and run-on pieces are then its bases.
    VolumeContents* contents() { return contents_ ? &*contents_ : nullptr; }
    // With the index: the bytes at [from, to) on disk are gone (nothing when to <= from),
    // and the volume is `length` bytes long.
    void drop_on_disk(std::uint64_t from, std::uint64_t to);
    void set_indexed_length(std::uint64_t length);
    // Where the file ends on disk with what the edit appended.
    std::uint64_t disk_end() const;

  private:
    friend class EditTransaction;
    friend class VolumeAppender;

    EditedVolume(std::uint32_t number, File file, const HeaderBlock& block,
                 std::uint64_t disk_length);

    // The `size` bytes just appended at `from` on disk are the volume's new end; returns
    // where they begin in the volume as the edit has it.
    std::uint64_t appended(std::uint64_t from, std::uint64_t size);
    // Every byte still lies at its place on disk: nothing was cut yet.
    bool in_place() const;
    // The stretches again from the bytes the index dropped; the index goes.
    void settle_layout();

    // `size` bytes at `at` in the volume as the edit has it lie at `from` on disk. The
    // stretches are in the order of both positions, and none lies on disk below its place
    // (from >= at): removals only move data down, and new data goes behind everything.
    struct Stretch {
        std::uint64_t at;
        std::uint64_t from;
        std::uint64_t size;
    };

    std::uint32_t number_;
    File file_;
    HeaderBlock block_;
    HeaderBlock block_on_disk_;
    std::vector<Stretch> stretches_;
    std::uint64_t length_ = 0;
    std::optional<VolumeContents> contents_;
    bool indexed_once_ = false;  // the index was made, or found not to fit, once
    ByteRanges dropped_;         // with the index: what is gone on disk

    // What the journal knows of the volume, once the edit first changes it.
    std::optional<std::uint64_t> length_before_;
    ByteRanges saved_;                     // ranges below length_before the journal holds
    std::optional<std::uint64_t> cut_to_;  // a cut that waits for the commit
    bool appending_ = false;
};

// New data for one held volume, written behind everything the volume holds on disk: what
// lies there is the edit's own, so the journal need not save it. Made by
// EditTransaction::begin_append once the volume's old length is safe in the journal.
class VolumeAppender {
  public:
    VolumeAppender(VolumeAppender&& other) noexcept;
    VolumeAppender& operator=(VolumeAppender&&) = delete;
    VolumeAppender(const VolumeAppender&) = delete;
    ~VolumeAppender();

    // Where on disk the new data begins.
    std::uint64_t start() const { return start_; }
    // Where the data appended through copy_from ends on disk.
    std::uint64_t end() const { return end_; }
    // The file the data streams write the new data into, from start() on and nowhere else.
    File& destination() { return volume_->file_; }
    // Appends `size` bytes of `source` at `offset`; the system copies them where it can.
    void copy_from(File& source, std::uint64_t offset, std::uint64_t size);
    // The new data ends at `end` on disk (anything written behind it goes); returns the
    // offset the catalogue gives it: where it begins in the volume as the edit has it, or its
    // base where the volume is indexed.
    std::uint64_t finish(std::uint64_t end);

  private:
    friend class EditTransaction;
    VolumeAppender(EditTransaction& edit, EditedVolume& volume, std::uint64_t start);

    EditTransaction* edit_;
    EditedVolume* volume_;
    std::uint64_t start_;
    std::uint64_t end_;
};

}  // namespace is6cab
