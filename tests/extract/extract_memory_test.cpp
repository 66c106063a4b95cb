// A small header can give one long directory or group name to many files. Their disk paths
// are formed one at a time, when each file is worked on, so the memory a run takes follows
// the size of the header and not that size times the number of files.

#include <sys/resource.h>

#include "extract/extract_support.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t LONG_NAME = std::size_t{1} << 20;
constexpr std::uint32_t FILE_COUNT = 3000;
// What any run takes besides its header, with room for the sanitizers' own bookkeeping.
constexpr std::uint64_t FIXED_BYTES = std::uint64_t{64} << 20;

enum class Shared { directory_name, group_name };

struct MemoryCase {
    std::string name;
    Shared shared;
    std::vector<std::string> words;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

SetSpec sharing(Shared shared, const std::string& long_name) {
    SetSpec set;
    const std::uint16_t directory = shared == Shared::directory_name ? 1 : 0;
    if (directory) set.directories = {"", long_name};
    for (std::uint32_t i = 0; i < FILE_COUNT; ++i)
        set.files.push_back(
            text_file("f" + std::to_string(i) + ".txt", "x", Storage::plain, directory));
    if (shared == Shared::group_name)
        set.groups = {{.name = long_name, .first_file = 0, .last_file = FILE_COUNT - 1}};
    return set;
}

class ExtractMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ExtractMemory, FollowsTheHeaderNotItsSquare) {
    const MemoryCase& c = GetParam();
    TempDir dir;
    const std::string long_name(LONG_NAME, 'd');
    const BuiltSet built = write_set(sharing(c.shared, long_name), dir.path());
    const std::uint64_t header_size = fs::file_size(built.header);

    // A child's peak counts the pages it shared with this process until the tool started
    // (a sanitizer build's test process can be larger than the whole bound): those are
    // allowed on top, as no more than this process's own peak so far.
    struct rusage own {};
    ::getrusage(RUSAGE_SELF, &own);
    const std::uint64_t inherited = std::uint64_t(own.ru_maxrss) * 1024;

    // No file system takes a name this long: the first directory cannot be made.
    const ToolResult result = run_tool(c.words, dir.path());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, BANNER + "Can not create directory out/" + long_name + "\n");
    EXPECT_EQ(result.exit_code, 9);
    const std::uint64_t peak = std::uint64_t(result.peak_memory_kib) * 1024;
    EXPECT_LT(peak, inherited + 4 * header_size + FIXED_BYTES)
        << "header of " << header_size << " bytes, " << inherited << " bytes inherited";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExtractMemory,
                         ::testing::Values(MemoryCase{"LongDirectoryNameOfEveryFile",
                                                      Shared::directory_name,
                                                      {"x", "data1.hdr", "*", "out/"}},
                                           MemoryCase{"LongGroupNameOfEveryFile",
                                                      Shared::group_name,
                                                      {"e", "-f", "data1.hdr", "*", "out/"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace is6cab::testing
