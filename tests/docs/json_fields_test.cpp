// The manual page names every field that -j writes, under JSON OUTPUT, for every command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "builder/sample_set.hpp"
#include "support/json_reader.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// Runs the tool with -j on two freshly built sets and looks up the member names of the JSON
// objects it prints in one section of the manual page's source. The section is cut out first, then
// the sets and the disk files that r and a read are made. One shared check runs a command, parses
// its output and counts the objects, and the count at the end shows that there was output to
// compare.
TEST(JsonFields, EachIsNamedInTheManualPage) {
    const std::string page =
        read_file_text(std::filesystem::path(IS6CAB_SOURCE_DIR) / "doc/is6cab.1");
    const std::size_t start = page.find(".SH JSON OUTPUT");
    ASSERT_NE(start, std::string::npos);
    // When no later section follows, find gives npos, and the length is still large enough for
    // substr to run to the end of the page.
    const std::string section = page.substr(start, page.find(".SH ", start + 1) - start);
    TempDir dir;
    write_set(sample_set(), dir.path());
    write_file_bytes(dir / "readme.txt", {'r', 'e', 'p'});
    std::filesystem::create_directory(dir / "in");
    write_file_bytes(dir / "in/new.txt", {'n', 'e', 'w'});
    // In this order on one set: each command finds what the ones before left.
    const std::vector<std::vector<std::string>> commands = {{"l", "-j", "data1.hdr"},
                                                            {"g", "-j", "data1.hdr"},
                                                            {"c", "-j", "data1.hdr"},
                                                            {"t", "-j", "data1.hdr"},
                                                            {"i", "-j", "data1.hdr"},
                                                            {"x", "-j", "data1.hdr", "*", "out/"},
                                                            {"e", "-j", "data1.hdr", "*", "flat/"},
                                                            {"r", "-j", "data1.hdr", "readme.txt"},
                                                            {"a", "-j", "-g0", "data1.hdr", "in"},
                                                            {"z", "-j", "data1.hdr", "5"},
                                                            {"d", "-j", "data1.hdr", "6"}};
    // s of a set whose data runs on past volume 2.
    TempDir volumes;
    SetSpec three;
    three.files = {text_file("a.txt", "a"), text_file("b.txt", "b"), text_file("c.txt", "c")};
    three.files[1].volume = 2;
    three.files[2].volume = 3;
    write_set(three, volumes.path());
    std::size_t objects = 0;
    // A failed ASSERT leaves only this lambda, so the commands after it still run.
    auto check = [&](const std::vector<std::string>& words, const std::filesystem::path& where) {
        const ToolResult result = run_tool(words, where);
        ASSERT_EQ(result.exit_code, 0) << words[0] << ": " << result.err;
        for (const JsonValue& object : parse_json_lines(result.out)) {
            ++objects;
            // This is a plain substring search, so a name also matches inside a longer word of the
            // section.
            for (const std::string& name : object.names())
                EXPECT_NE(section.find(name), std::string::npos) << words[0] << ": " << name;
        }
    };
    for (const std::vector<std::string>& words : commands) check(words, dir.path());
    check({"s", "-j", "data1.hdr"}, volumes.path());
    // With 11 commands in the list, at least 12 objects must have been parsed; without this, empty
    // output would pass unnoticed.
    EXPECT_GT(objects, commands.size());
}

}  // namespace
}  // namespace is6cab::testing
