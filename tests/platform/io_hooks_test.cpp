// The platform's test seam: a call the hooks fail is not made and fails with their number;
// the hooks see what a call changed; and while they are installed no byte moves unseen.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/directory_handle.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "support/io_hooks_support.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

std::string internal(const std::filesystem::path& path) {
    return to_internal_path(path.string());
}

// The file the i-th call recorded so far worked on.
std::optional<File::Identity> calls_file(const CallRecorder& recorder, std::size_t i) {
    const std::vector<RecordedCall> calls = recorder.calls();
    return i < calls.size() ? calls[i].file : std::nullopt;
}

TEST(IoHooks, AFailedCallIsNotMadeAndTellsTheHooksNumber) {
    TempDir dir;
    const std::vector<std::uint8_t> old_bytes{'o', 'l', 'd'};
    write_file_bytes(dir / "file", old_bytes);
    auto file = File::open(internal(dir / "file"), OpenMode::read_write);
    ASSERT_TRUE(file);

    // Call 1 is the write, 2 the truncation, 3 the sync, 4 the rename.
    for (std::uint64_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        FailingCall failing(n, n % 2 ? EIO : ENOSPC);
        const ScopedIoHooks hooks(failing);
        const int error = n % 2 ? EIO : ENOSPC;
        EXPECT_EQ(file->write_at(0, "new", 3) == 3, n != 1);
        EXPECT_EQ(file->truncate(2), n != 2);
        EXPECT_EQ(file->sync(), n != 3);
        if (n <= 3) {
            EXPECT_EQ(file->last_error(), error);
        }
        EXPECT_EQ(rename_file(internal(dir / "file"), internal(dir / "moved")), n == 4 ? error : 0);
        EXPECT_EQ(failing.count(), 4u);
        if (n != 4) {
            EXPECT_EQ(rename_file(internal(dir / "moved"), internal(dir / "file")), 0);
        }
        // A failed write left the old bytes.
        if (n == 1) {
            EXPECT_EQ(read_file_bytes(dir / "file"), (std::vector<std::uint8_t>{'o', 'l'}));
        }
        write_file_bytes(dir / "file", old_bytes);
    }
}

TEST(IoHooks, SeeEveryByteThatMoves) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes(100000, 7);
    write_file_bytes(dir / "from", bytes);
    auto from = File::open(internal(dir / "from"), OpenMode::read_only);
    auto to = File::create(internal(dir / "to"), {});
    ASSERT_TRUE(from && to);

    CallRecorder recorder(dir.path());
    {
        const ScopedIoHooks hooks(recorder);
        // The kernel's copy is not used: the caller moves the bytes through read and write.
        EXPECT_EQ(from->copy_to(0, *to, 0, bytes.size()), 0u);
        std::vector<std::uint8_t> piece(bytes.size());
        ASSERT_EQ(from->read_at(0, piece.data(), piece.size()), piece.size());
        ASSERT_EQ(to->write_at(10, piece.data(), piece.size()), piece.size());
    }
    const std::vector<RecordedCall> calls = recorder.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, IoCallKind::read);
    EXPECT_EQ(calls[0].bytes, bytes);
    EXPECT_EQ(calls[1].kind, IoCallKind::write);
    EXPECT_EQ(calls[1].offset, 10u);
    EXPECT_EQ(calls[1].bytes, bytes);
    EXPECT_EQ(calls[1].file, to->identity());
    EXPECT_NE(calls[0].file, calls[1].file);
    // The guard put back what was installed before it: nothing.
    EXPECT_EQ(install_io_hooks(nullptr), nullptr);
}

TEST(IoHooks, NameWhatADirectoryHandleMakes) {
    TempDir dir;
    const std::filesystem::path where = std::filesystem::canonical(dir.path());
    auto handle = DirectoryHandle::open(internal(where));
    ASSERT_TRUE(handle);
    CallRecorder recorder(where);
    {
        const ScopedIoHooks hooks(recorder);
        EXPECT_EQ(handle->make_directory("sub"), MakeDirectoryResult::created);
        NamedFile created = handle->create_file("out", {});
        ASSERT_TRUE(created.file);
        EXPECT_EQ(created.file->identity(), calls_file(recorder, 1));
    }
    const std::vector<RecordedCall> calls = recorder.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, IoCallKind::make_directory);
    EXPECT_EQ(calls[0].path, where / "sub");
    EXPECT_EQ(calls[1].kind, IoCallKind::create);
    EXPECT_EQ(calls[1].path, where / "out");
}

}  // namespace
}  // namespace is6cab::testing
