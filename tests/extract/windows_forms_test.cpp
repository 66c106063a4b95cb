// The names and paths that Windows reads in a way of its own, run through the real tool on
// both systems: on Windows a set-made name that is a device, a stream or dots and spaces is
// skipped as unsafe; on POSIX the same names are plain names and are written as they are.
// Long paths reach the disk on both.

#include <string>
#include <vector>

#include "extract/extract_support.hpp"
#include "platform/system.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

bool on_windows() {
    return system_name() == "Windows";
}

struct FormCase {
    std::string name;
    std::string file_name;  // in the top directory, or below `directory`
    std::string directory;  // "" for the top
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(WindowsForms, ASetMadeNameOfTheSystemsOwnIsSkippedThereAndPlainElsewhere) {
    const FormCase& c = GetParam();
    TempDir dir;
    SetSpec set;
    set.directories = {"", c.directory.empty() ? "plain" : c.directory};
    set.files = {text_file(c.file_name, "evil", Storage::compressed,
                           static_cast<std::uint16_t>(c.directory.empty() ? 0 : 1)),
                 text_file("good.txt", "good")};
    const BuiltSet built = write_set(set, dir.path());

    const ToolResult result = run_tool({"x", "data1.hdr", "*", "out/"}, dir.path());
    const std::string named =
        native_path("out/" + (c.directory.empty() ? "" : c.directory + "/") + c.file_name);
    std::set<std::string> expected = set_files(built, dir.path());
    expected.insert("out/good.txt");
    if (on_windows()) {
        EXPECT_EQ(result.out, native_path("out/good.txt") + "\n");
        EXPECT_EQ(result.err, BANNER + "WARNING: unsafe path skipped: " + named + "\n");
        EXPECT_EQ(result.exit_code, 1);
    } else {
        EXPECT_EQ(result.out, named + "\n" + native_path("out/good.txt") + "\n");
        EXPECT_EQ(result.err, BANNER);
        EXPECT_EQ(result.exit_code, 0);
        expected.insert("out/" + (c.directory.empty() ? "" : c.directory + "/") + c.file_name);
    }
    EXPECT_EQ(files_below(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsForms,
                         ::testing::Values(FormCase{"DeviceName", "CON", ""},
                                           FormCase{"DeviceNameWithExtension", "nul.txt", ""},
                                           FormCase{"NumberedDevice", "com3.log", ""},
                                           FormCase{"DeviceAsDirectory", "f.txt", "LPT1"},
                                           FormCase{"StreamOfAFile", "readme.txt:hidden", ""},
                                           FormCase{"StreamInADirectory", "f.txt", "bin:x"},
                                           FormCase{"DotsAlone", "...", ""},
                                           FormCase{"DotsAndSpacesAsDirectory", "f.txt", ". ."}),
                         [](const auto& info) { return info.param.name; });

// A device name the user gives is the user's: taken as given (here NUL on Windows, a plain
// file on POSIX).
TEST(WindowsForms, ADeviceTheUserNamesIsTakenAsGiven) {
    TempDir dir;
    SetSpec set;
    set.files = {text_file("readme.txt", "hello")};
    write_set(set, dir.path());
    const ToolResult result = run_tool({"e", "data1.hdr", "0", "NUL"}, dir.path());
    EXPECT_EQ(result.out, "NUL\n");
    EXPECT_EQ(result.err, BANNER);
    EXPECT_EQ(result.exit_code, 0);
}

// Paths past Windows' old limit of 260 characters are written and read back.
TEST(WindowsForms, PathsPastTheOldLengthLimitAreWritten) {
    TempDir dir;
    const std::string part(100, 'd');
    SetSpec set;
    set.directories = {"", part + "\\" + part + "\\" + part};
    set.files = {text_file(part + ".txt", "deep", Storage::compressed, 1)};
    write_set(set, dir.path());
    const ToolResult result = run_tool({"x", "data1.hdr", "*", "out/"}, dir.path());
    const std::string relative = "out/" + part + "/" + part + "/" + part + "/" + part + ".txt";
    ASSERT_GT(relative.size(), 400u);
    EXPECT_EQ(result.out, native_path(relative) + "\n");
    EXPECT_EQ(result.err, BANNER);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file_text(dir / relative), "deep");

    // And read again by replace, through the same long path.
    const ToolResult replaced = run_tool({"r", "-r", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(replaced.out, native_path(relative) + "\n");
    EXPECT_EQ(replaced.exit_code, 0);
}

}  // namespace
}  // namespace is6cab::testing
