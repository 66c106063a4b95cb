// The opener of a run's output files keeps the directories it walked for the next files;
// a file below another directory of the user's starts from that one, not from what was kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "builder/cab_builder.hpp"
#include "cabset/catalogue_support.hpp"
#include "cabset/set_files.hpp"
#include "extract/output_file.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

TEST(OutputFiles, EachUserDirectoryHasItsOwnDirectoriesBelow) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a.txt", "a")};
    fs::create_directory(dir / "set");
    CabinetSet set = open_set(write_set(desc, dir / "set").header);
    const SetFiles set_files(set);
    OutputFiles outputs(set, set_files);

    // The user's directory, the set's part below it, and where the file must land.
    struct Step {
        std::string user;
        std::string from_set;
        std::string lands;
    };
    const Step steps[] = {
        {"one", "bin\\a", "one/bin/a"},
        {"two", "bin\\b", "two/bin/b"},
        {"one", "bin\\c", "one/bin/c"},
        {"two", "d", "two/d"},
        {"one", "bin\\sub\\e", "one/bin/sub/e"},
        {"two", "bin\\sub\\f", "two/bin/sub/f"},
        {"one", "h", "one/h"},
        // The user's directory is one below the last one's: the set's names start there.
        {"one\\bin", "g", "one/bin/g"},
        {"one", "i", "one/i"},
    };
    std::set<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.lands);
        const std::string user = program_form(dir / step.user) + "\\";
        std::string path = user + step.from_set;
        OutputFile output = outputs.open(path, user.size());
        ASSERT_EQ(output.status, OutputStatus::opened);
        ASSERT_EQ(output.file->write_at(0, step.lands.data(), step.lands.size()),
                  step.lands.size());
        expected.insert(step.lands);
    }
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(item.path(), dir.path()).generic_string();
        if (item.is_regular_file() && name.rfind("set/", 0) != 0) {
            found.insert(name);
            EXPECT_EQ(read_file_text(item.path()), name);
        }
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace is6cab::testing
