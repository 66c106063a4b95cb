// The manual page renders cleanly, and an install puts the tool and the page where a Linux
// user looks for them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

TEST(Install, PutsTheToolInBinAndTheManualPageInShareMan) {
    TempDir prefix;
    ToolResult install = run_program(
        IS6CAB_CMAKE, {"--install", IS6CAB_BUILD_DIR, "--prefix", prefix.path()}, prefix.path());
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

    const std::filesystem::path tool = prefix / "bin/is6cab";
    ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << tool;
    ToolResult usage = run_program(tool, {}, prefix.path());
    EXPECT_EQ(usage.exit_code, 100);
    EXPECT_TRUE(usage.out.starts_with("\nUsage: is6cab <cmd> ")) << usage.out;

    EXPECT_EQ(read_file_text(prefix / "share/man/man1/is6cab.1"), read_file_text(MAN_PAGE));
}

}  // namespace
}  // namespace is6cab::testing
