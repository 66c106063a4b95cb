// The manual page names every field that -j writes, under JSON OUTPUT.

#include <gtest/gtest.h>

#include <string>

#include "builder/sample_set.hpp"
#include "support/json_reader.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

TEST(JsonFields, EachIsNamedInTheManualPage) {
    const std::string page =
        read_file_text(std::filesystem::path(IS6CAB_SOURCE_DIR) / "doc/is6cab.1");
    const std::size_t start = page.find(".SH JSON OUTPUT");
    ASSERT_NE(start, std::string::npos);
    const std::string section = page.substr(start, page.find(".SH ", start + 1) - start);
    TempDir dir;
    write_set(sample_set(), dir.path());
    for (const char* command : {"l", "g", "c", "t"}) {
        const ToolResult result = run_tool({command, "-j", "data1.hdr"}, dir.path());
        ASSERT_EQ(result.exit_code, 0) << command;
        for (const JsonValue& object : parse_json_lines(result.out))
            for (const std::string& name : object.names())
                EXPECT_NE(section.find(name), std::string::npos) << command << ": " << name;
    }
}

}  // namespace
}  // namespace is6cab::testing
