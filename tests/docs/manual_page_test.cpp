// The manual page renders cleanly, and an install puts the tool, stripped, and the page where
// a Linux user looks for them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

const std::filesystem::path MAN_PAGE = std::filesystem::path(IS6CAB_SOURCE_DIR) / "doc/is6cab.1";
constexpr int NO_RENDERER = 77;

TEST(ManualPage, RendersWithoutWarnings) {
    // -ww turns on every warning; -z renders without printing the page.
    ToolResult result = run_program(
        "/bin/sh",
        {"-c", "command -v groff >/dev/null || exit 77; exec groff -man -Tutf8 -ww -z \"$0\"",
         MAN_PAGE.string()},
        std::filesystem::current_path());
    if (result.exit_code == NO_RENDERER)
        GTEST_SKIP() << "groff is not installed (scripts/setup.sh installs groff-base)";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

// The section names of an ELF file, 32- or 64-bit, of either byte order: the build may be for
// another processor than the one that runs the tests.
std::vector<std::string> elf_section_names(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(path);
    if (bytes.size() < 52 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' ||
        bytes[3] != 'F' || (bytes[4] != 1 && bytes[4] != 2) || (bytes[5] != 1 && bytes[5] != 2))
        throw std::runtime_error(path.string() + " is not an ELF file");
    const bool wide = bytes[4] == 2;
    const bool big_endian = bytes[5] == 2;
    auto field = [&](std::uint64_t at, int size) {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | bytes.at(at + (big_endian ? i : size - 1 - i));
        return value;
    };
    // Where the fields of the file header and of a section header lie in each class.
    const int address = wide ? 8 : 4;
    const std::uint64_t table = field(wide ? 0x28 : 0x20, address);
    const std::uint64_t entry_size = field(wide ? 0x3A : 0x2E, 2);
    const std::uint64_t count = field(wide ? 0x3C : 0x30, 2);
    const std::uint64_t names_index = field(wide ? 0x3E : 0x32, 2);
    const std::uint64_t section_offset = wide ? 0x18 : 0x10;
    const std::uint64_t names = field(table + names_index * entry_size + section_offset, address);
    std::vector<std::string> sections;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t at = names + field(table + i * entry_size, 4);
        std::string name;
        while (bytes.at(at) != 0) name += static_cast<char>(bytes[at++]);
        sections.push_back(name);
    }
    return sections;
}

// The symbol table and the debug information, which the tool does not need to run.
bool has_symbols_or_debug_info(const std::filesystem::path& path) {
    for (const std::string& name : elf_section_names(path))
        if (name == ".symtab" || name.starts_with(".debug")) return true;
    return false;
}

// As README installs it.
TEST(Install, PutsTheStrippedToolInBinAndTheManualPageInShareMan) {
    // An install writes its list of installed files into the build folder.
    if (::access(IS6CAB_BUILD_DIR, W_OK) != 0)
        GTEST_SKIP() << "the build folder " << IS6CAB_BUILD_DIR << " is not writable";
    TempDir prefix;
    ToolResult install = run_program(
        IS6CAB_CMAKE, {"--install", IS6CAB_BUILD_DIR, "--strip", "--prefix", prefix.path()},
        prefix.path());
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

    const std::filesystem::path tool = prefix / "bin/is6cab";
    ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << tool;
    EXPECT_TRUE(has_symbols_or_debug_info(IS6CAB_BUILT_BINARY));
    EXPECT_FALSE(has_symbols_or_debug_info(tool));
    ToolResult usage = run_built_program(tool, {}, prefix.path());
    EXPECT_EQ(usage.exit_code, 100);
    EXPECT_TRUE(usage.out.starts_with("\nUsage: is6cab <cmd> ")) << usage.out;

    EXPECT_EQ(read_file_text(prefix / "share/man/man1/is6cab.1"), read_file_text(MAN_PAGE));
}

}  // namespace
}  // namespace is6cab::testing
