// An output the user names that is no regular file (standard output as a pipe, a FIFO,
// /dev/null, /dev/full) takes the file's bytes in order, on one thread and on several. It
// keeps its own times and permissions, without a word about them, and a write it refuses
// fails the file as a failed write to a disk file does.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string NOT_WRITTEN = "SJiT! Can not decompress /dev/full. ZData returned an error\n";

// A compressed file of many chunks that runs from volume 1 into volume 2, a plain one that
// runs from volume 2 into volume 3, and a small compressed one that is read-only.
SetSpec make_stream_set() {
    std::string text;
    for (int i = 0; text.size() < 400000; ++i)
        text += "line " + std::to_string(i) + " of the text that streams\n";
    FileSpec compressed{.name = "text.txt", .data = text_bytes(text)};
    compressed.split = {zdata_compress(compressed.data).size() / 2};
    FileSpec plain{.name = "plain.bin",
                   .data = pseudo_random_bytes(300000, 7),
                   .storage = Storage::plain,
                   .volume = 2,
                   .split = {100000}};
    FileSpec read_only = text_file("fixed.txt", "kept as it was");
    read_only.attributes = 0x21;
    read_only.volume = 3;
    SetSpec set;
    set.files = {compressed, plain, read_only};
    return set;
}

const SetSpec& stream_set() {
    static const SetSpec set = make_stream_set();
    return set;
}

struct StoredFile {
    std::string index;
    std::string what;
    std::string bytes;
    bool compressed = true;
    bool read_only = false;
};

std::string bytes_of(std::size_t index) {
    const std::vector<std::uint8_t>& data = stream_set().files[index].data;
    return {data.begin(), data.end()};
}

const std::vector<StoredFile>& stored_files() {
    static const std::vector<StoredFile> files = {{"0", "compressed across volumes", bytes_of(0)},
                                                  {"1", "plain across volumes", bytes_of(1), false},
                                                  {"2", "read-only", bytes_of(2), true, true}};
    return files;
}

// Calls `check` for every stored file on one thread and on several; for the read-only one
// only when `read_only_too`.
template <typename Check>
void on_each_file(bool read_only_too, Check check) {
    for (unsigned threads : {1u, 4u}) {
        const ThreadSetting setting(threads);
        for (const StoredFile& file : stored_files()) {
            if (file.read_only && !read_only_too) continue;
            SCOPED_TRACE(file.what + ", threads " + std::to_string(threads));
            check(file);
        }
    }
}

// Runs the tool while a thread of this process reads the FIFO `fifo` to its end; returns
// what the thread read. A write end kept open here until the tool has ended lets the thread
// wait for the tool's bytes, and never blocks the test when the tool writes none.
std::string run_tool_into_fifo(const std::vector<std::string>& words, const fs::path& directory,
                               const fs::path& fifo, ToolResult& result) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int keeper = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0);
    EXPECT_GE(keeper, 0);
    ::fcntl(reader, F_SETFL, 0);
    std::string got;
    std::thread thread([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
    });
    result = run_tool(words, directory);
    ::close(keeper);
    thread.join();
    ::close(reader);
    return got;
}

class ExtractToStream : public ::testing::Test {
  protected:
    void SetUp() override { write_set(stream_set(), dir.path()); }

    TempDir dir;
};

TEST_F(ExtractToStream, StandardOutputAsAPipe) {
    on_each_file(true, [&](const StoredFile& file) {
        for (const std::string command : {"e", "x"}) {
            const ToolResult result =
                run_tool({command, "-o", "data1.hdr", file.index, "/dev/stdout"}, dir.path());
            EXPECT_EQ(result.out, file.bytes) << command;
            EXPECT_EQ(result.err, BANNER_QUIET) << command;
            EXPECT_EQ(result.exit_code, 0) << command;
        }
    });
    // Without -o the progress line follows the file's bytes on standard output.
    const ToolResult result = run_tool({"e", "data1.hdr", "2", "/dev/stdout"}, dir.path());
    EXPECT_EQ(result.out, native_path("kept as it was/dev/stdout\n"));
    EXPECT_EQ(result.err, BANNER);
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(ExtractToStream, FifoReadByAnotherThread) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const mode_t mode = disk_state(fifo).mode;
    on_each_file(true, [&](const StoredFile& file) {
        ToolResult result;
        const std::string got = run_tool_into_fifo({"e", "-o", "data1.hdr", file.index, "fifo"},
                                                   dir.path(), fifo, result);
        EXPECT_EQ(got, file.bytes);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, BANNER_QUIET);
        EXPECT_EQ(result.exit_code, 0);
        // The file's time and read-only state are not the FIFO's.
        const DiskState state = disk_state(fifo);
        EXPECT_EQ(state.mode, mode);
        EXPECT_NE(state.modified, DEFAULT_SECONDS);
        EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    });
}

// The read-only file is left out: a tool that made /dev/null read-only would break the machine
// that runs the test as root. Its time shows the fault as well.
TEST_F(ExtractToStream, DevNull) {
    const DiskState before = disk_state("/dev/null");
    on_each_file(false, [&](const StoredFile& file) {
        const ToolResult result = run_tool({"e", "data1.hdr", file.index, "/dev/null"}, dir.path());
        EXPECT_EQ(result.out, native_path("/dev/null\n"));
        EXPECT_EQ(result.err, BANNER);
        EXPECT_EQ(result.exit_code, 0);
    });
    const DiskState after = disk_state("/dev/null");
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.modified, before.modified);
}

// A device that refuses the bytes: as a disk file that cannot take them, the compressed file
// cannot be expanded, and the plain one comes out short.
TEST_F(ExtractToStream, DevFullFailsTheFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    on_each_file(false, [&](const StoredFile& file) {
        const ToolResult result = run_tool({"e", "data1.hdr", file.index, "/dev/full"}, dir.path());
        EXPECT_EQ(result.out, file.compressed ? "" : "/dev/full\n");
        EXPECT_EQ(result.err, BANNER + (file.compressed ? NOT_WRITTEN : SIZE_WARNING));
        EXPECT_EQ(result.exit_code, 1);
    });
}

}  // namespace
}  // namespace is6cab::testing
