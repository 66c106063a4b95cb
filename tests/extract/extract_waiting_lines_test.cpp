// A file's line may wait for its digest while the next files are written; everything shown
// still comes in the order of the files, with the warnings, the skipped files and whatever
// ends the run in their places, as standard output and standard error sent to one place
// show.

#include <filesystem>
#include <functional>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

const std::string DIGEST_WARNING = " WARNING: MD5 does not match File Descriptor in cab";

std::array<std::uint8_t, 16> other_digest() {
    return md5(text_bytes("other bytes"));
}

// In table order: a digest that differs, a plain file without a digest, a name that leads
// outside, a good file, a size that differs, a second digest that differs, and last a file in
// volume 2.
SetSpec ordering_set() {
    SetSpec desc;
    desc.files = {
        text_file("one.txt", "one\r\n"),
        {.name = "two.bin", .data = pseudo_random_bytes(90000, 2), .storage = Storage::plain},
        text_file("..\\up.txt", "up\r\n"),
        text_file("three.txt", "three\r\n"),
        text_file("four.txt", "four\r\n"),
        {.name = "five.bin", .data = pseudo_random_bytes(300000, 5)},
        text_file("six.txt", "six\r\n")};
    desc.files[0].raw.md5 = other_digest();
    desc.files[1].raw.md5 = std::array<std::uint8_t, 16>{};
    desc.files[4].raw.expanded_size = 7;
    desc.files[5].raw.md5 = other_digest();
    desc.files[6].volume = 2;
    return desc;
}

struct OrderCase {
    const char* name;
    std::function<void(SetSpec&)> describe;
    bool remove_volume_2;
    std::string last_line;  // what the last file shows (quiet: under -o)
    std::string last_line_quiet;
    int exit_code;
    std::string check_end;  // what i -v shows from the last file on
    int check_exit_code;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractWaitingLines : public ::testing::TestWithParam<OrderCase> {
  protected:
    // The case's set, written afresh for each run.
    void SetUp() override {
        SetSpec desc = ordering_set();
        if (GetParam().describe) GetParam().describe(desc);
        images_ = build_set(desc);
    }
    ToolResult run_one_stream(const std::vector<std::string>& words) {
        TempDir dir;
        write_images(images_, dir.path());
        if (GetParam().remove_volume_2) std::filesystem::remove(dir / "data2.cab");
        return run_tool_one_stream(words, dir.path());
    }

  private:
    SetImages images_;
};

TEST_P(ExtractWaitingLines, ComeInTheOrderOfTheFiles) {
    const OrderCase& c = GetParam();
    for (const unsigned threads : {1u, 4u}) {
        const ThreadSetting setting(threads);
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (quiet ? ", -o" : ""));
            std::vector<std::string> words = {"x", "data1.hdr", "*", "out/"};
            if (quiet) words.insert(words.begin() + 1, "-o");
            const ToolResult result = run_one_stream(words);

            std::string expected = quiet ? BANNER_QUIET : BANNER;
            expected += "out/one.txt" + DIGEST_WARNING + "\n";
            if (!quiet) expected += "out/two.bin\n";
            expected += "WARNING: unsafe path skipped: out/../up.txt\n";
            if (!quiet) expected += "out/three.txt\n";
            expected += "out/four.txt" + SIZE_WARNING + "\n";
            expected += "out/five.bin" + DIGEST_WARNING + "\n";
            expected += quiet ? c.last_line_quiet : c.last_line;
            EXPECT_EQ(result.out, native_path(expected));
            EXPECT_EQ(result.exit_code, c.exit_code);
        }
    }
}

// The check's lines wait for their digests the same way.
TEST_P(ExtractWaitingLines, CheckLinesComeInTheOrderOfTheFilesToo) {
    const OrderCase& c = GetParam();
    for (const unsigned threads : {1u, 4u}) {
        const ThreadSetting setting(threads);
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ToolResult result = run_one_stream({"i", "-v", "data1.hdr"});

        std::string expected = BANNER + "one.txt: MD5 does not match\n" + "two.bin: OK\n" +
                               "..\\up.txt: OK\n" + "three.txt: OK\n" +
                               "four.txt: size does not match\n" + "five.bin: MD5 does not match\n";
        expected += c.check_end;
        EXPECT_EQ(result.out, native_path(expected));
        EXPECT_EQ(result.exit_code, c.check_exit_code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractWaitingLines,
    ::testing::Values(
        OrderCase{"RunToTheEnd", nullptr, false, "out/six.txt\n", "", 1,
                  "six.txt: OK\n7 files checked, 3 damaged\n", 1},
        OrderCase{"LastFileDigestDiffers",
                  [](SetSpec& desc) { desc.files[6].raw.md5 = other_digest(); }, false,
                  "out/six.txt" + DIGEST_WARNING + "\n", "out/six.txt" + DIGEST_WARNING + "\n", 1,
                  "six.txt: MD5 does not match\n7 files checked, 4 damaged\n", 1},
        OrderCase{"MissingVolumeEndsTheRun", nullptr, true, "\nCould not open data2.cab\n",
                  "\nCould not open data2.cab\n", 2, "\nCould not open data2.cab\n", 2},
        OrderCase{"DamageEndsTheRun", [](SetSpec& desc) { desc.files[6].raw.volume = 0; }, false,
                  CATCH_ALL, CATCH_ALL, 27, CATCH_ALL, 27}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace is6cab::testing
