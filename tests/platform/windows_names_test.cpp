// The names that Windows reads in a way of its own: the rules are plain code, tested on every
// system; only the Windows build asks them of a set's names.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/system.hpp"
#include "platform/windows_names.hpp"
#include "select/path_safety.hpp"

namespace is6cab {
namespace {

struct NameCase {
    std::string_view component;
    bool reserved;
};

TEST(WindowsNames, DevicesStreamsAndDotsAreReservedAndTheirNeighboursAreNot) {
    const NameCase cases[] = {
        // Device names, in any case, alone, with an extension, with spaces before it.
        {"CON", true},
        {"con", true},
        {"Nul.txt", true},
        {"aux.tar.gz", true},
        {"PRN ", true},
        {"prn  .log", true},
        {"COM1", true},
        {"com9.dat", true},
        {"LPT1", true},
        {"lpt9.x", true},
        // Names that only look like one.
        {"COM0", false},
        {"COM10", false},
        {"LPT", false},
        {"CONSOLE", false},
        {"icon", false},
        {"xcon.txt", false},
        {".con", false},
        {"NUL_", false},
        // A stream of another file, or a drive, anywhere in the name.
        {"file.txt:stream", true},
        {"a:", true},
        {":", true},
        // Dots and spaces alone: the system drops them from the end.
        {"...", true},
        {". ", true},
        {" ", true},
        {".. .", true},
        {"..", true},
        // "." itself names the directory it is in, as on POSIX; dots inside names are plain.
        {".", false},
        {"a.", false},
        {"...a", false},
        {"readme.txt", false},
        {"", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(is_windows_reserved_name(c.component), c.reserved) << "'" << c.component << "'";
}

// The safety check asks every component of a set-made part, also the last and the first.
TEST(WindowsNames, EveryComponentOfASetMadePartIsAsked) {
    const bool windows = system_name() == "Windows";
    EXPECT_EQ(is_unsafe_path_part("bin\\CON\\app.exe"), windows);
    EXPECT_EQ(is_unsafe_path_part("bin/app.exe:hidden"), windows);
    EXPECT_EQ(is_unsafe_path_part("NUL.txt"), windows);
    EXPECT_EQ(is_unsafe_path_part("docs\\...\\x"), windows);
    EXPECT_EQ(is_reserved_name_component("LPT1"), windows);
    // What both systems refuse, and what both take.
    EXPECT_TRUE(is_unsafe_path_part("bin\\..\\x"));
    EXPECT_TRUE(is_unsafe_path_part("C:x"));
    EXPECT_TRUE(is_unsafe_path_part("bin\\.\\app.exe"));
    EXPECT_FALSE(is_unsafe_path_part("bin\\.app\\app.exe"));
    EXPECT_FALSE(is_unsafe_path_part("bin\\console.exe"));
}

}  // namespace
}  // namespace is6cab
