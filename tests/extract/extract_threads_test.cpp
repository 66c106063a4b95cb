// Extraction on one thread and on several gives the same run: the same output streams, exit
// code and files, byte for byte, also when the data is damaged or a volume is missing.

#include <fstream>
#include <iterator>
#include <map>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes numbered_lines(std::size_t size, const std::string& what) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += what + " line " + std::to_string(i) + "\n";
    text.resize(size);
    return text_bytes(text);
}

// Where the n-th chunk's deflate data begins in a stored form.
std::size_t chunk_data_at(const Bytes& stored, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at += 2 + (stored[at] | stored[at + 1] << 8);
    return at + 2;
}

// Four files: many chunks running from volume 1 through volume 3, a plain file, one whose
// fourth chunk is damaged, and a small one behind it.
SetImages threads_set() {
    FileSpec big{.name = "big.txt", .data = numbered_lines(700000, "big")};
    const std::uint64_t stored = zdata_compress(big.data).size();
    big.split = {stored / 3, stored / 3};
    FileSpec plain{.name = "plain.bin",
                   .data = pseudo_random_bytes(90000, 5),
                   .storage = Storage::plain,
                   .volume = 3};
    FileSpec damaged{.name = "damaged.txt", .data = numbered_lines(200000, "damaged"), .volume = 3};
    FileSpec small = text_file("small.txt", "the last one");
    small.volume = 3;
    SetSpec desc;
    desc.files = {big, plain, damaged, small};
    SetImages images = build_set(desc);
    const FileLayout& layout = images.layout.files[2];
    images.volumes[2][layout.pieces[0].offset + chunk_data_at(layout.stored, 3)] = 0xFF;
    return images;
}

struct ToolRun {
    ToolResult result;
    std::map<std::string, std::string> files;  // path below the directory: contents
};

ToolRun run_with(unsigned threads, const SetImages& images, const std::vector<std::string>& words) {
    ThreadSetting setting(threads);
    TempDir dir;
    write_images(images, dir.path());
    ToolRun run{run_tool(words, dir.path()), {}};
    for (const std::string& name : files_below(dir.path())) {
        std::ifstream in(dir.path() / name, std::ios::binary);
        run.files[name].assign(std::istreambuf_iterator<char>(in), {});
    }
    return run;
}

void expect_same_run(const ToolRun& one, const ToolRun& many) {
    EXPECT_EQ(many.result.out, native_path(one.result.out));
    EXPECT_EQ(many.result.err, native_path(one.result.err));
    EXPECT_EQ(many.result.exit_code, one.result.exit_code);
    EXPECT_TRUE(many.files == one.files);
}

TEST(ExtractThreads, SameRunOnOneThreadAndOnSeveral) {
    const SetImages whole = threads_set();
    SetImages without_volume_2 = whole;
    without_volume_2.volumes[1].clear();  // written as an empty file: its block cannot be read
    SetImages short_volume_1 = whole;
    short_volume_1.volumes[0].resize(short_volume_1.volumes[0].size() / 2);

    const std::vector<std::string> extract = {"x", "data1.hdr", "*", "out/"};
    const std::vector<std::string> check = {"i", "data1.hdr"};
    struct Case {
        const char* name;
        const SetImages& images;
        const std::vector<std::string>& words;
        int exit_code;
    };
    for (const Case& c : {Case{"whole", whole, extract, 1}, Case{"check", whole, check, 1},
                          Case{"volume 2 unreadable", without_volume_2, extract, 3},
                          Case{"volume 1 cut short", short_volume_1, extract, 1}}) {
        SCOPED_TRACE(c.name);
        const ToolRun one = run_with(1, c.images, c.words);
        EXPECT_EQ(one.result.exit_code, c.exit_code) << one.result.err;
        for (unsigned threads : {2u, 4u}) {
            SCOPED_TRACE(threads);
            expect_same_run(one, run_with(threads, c.images, c.words));
        }
    }
}

}  // namespace
}  // namespace is6cab::testing
