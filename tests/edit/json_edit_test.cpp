// r, d, z, a and s under -j: one object per entry an edit handles (and one for a conversion),
// parsed by a strict reader and checked field by field against the set the edit left, read
// back by the builder's own reader; standard error, the exit code and the edited set are
// those of the same run without -j.

#include <algorithm>

#include "edit/edit_support.hpp"
#include "support/json_reader.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string ODD_NAME = "line\nbreak\xff.txt";

// readme.txt (group Main); café\line⏎break\xff.txt, café\notes.txt and a vacant entry (Docs);
// tool.bin stored plain, ..\evil.txt (an unsafe name) and data2.cab (a file of the set) (Rest).
SetSpec json_edit_set() {
    SetSpec set;
    set.directories = {"", "caf\xe9"};
    set.files = {{.name = "readme.txt", .data = text_lines("readme", 40)},
                 {.name = ODD_NAME, .directory = 1, .data = text_lines("odd", 80)},
                 {.name = "notes.txt", .directory = 1, .data = text_lines("notes", 10)},
                 {.vacant = true},
                 {.name = "tool.bin", .data = text_lines("tool", 60), .storage = Storage::plain},
                 {.name = "..\\evil.txt", .data = text_lines("evil", 5)},
                 {.name = "data2.cab", .data = text_lines("cab", 5)}};
    set.groups = {{.name = "Main", .first_file = 0, .last_file = 0},
                  {.name = "Docs", .first_file = 1, .last_file = 3},
                  {.name = "Rest", .first_file = 4, .last_file = 6}};
    set.min_volumes = 2;
    return set;
}

// The fields of an entry's object, as the manual page gives them.
std::vector<std::string> entry_fields(bool disk_path, bool entry) {
    std::vector<std::string> fields = {"action", "index"};
    if (entry) fields.push_back("entry");
    fields.push_back("path");
    if (disk_path) fields.push_back("disk_path");
    for (const char* name : {"expanded_size", "compressed_size", "compressed"})
        fields.push_back(name);
    return fields;
}

// The object's member names without the "_hex" ones, each of which must follow its string
// and hold its bytes.
std::vector<std::string> fields_of(const JsonValue& object) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < object.members.size(); ++i) {
        const auto& [name, value] = object.members[i];
        fields.push_back(name);
        if (i + 1 < object.members.size() && object.members[i + 1].first == name + "_hex") {
            EXPECT_EQ(object.members[++i].second.bytes(), hex_text(value.bytes())) << name;
        }
    }
    return fields;
}

// The sizes and the compressed flag of the object are those of the entry as read back.
void expect_sizes_of(const JsonValue& object, const Entry& entry) {
    EXPECT_EQ(object.at("expanded_size").integer(), entry.expanded_size);
    EXPECT_EQ(object.at("compressed_size").integer(), entry.compressed_size);
    EXPECT_EQ(object.at("compressed").flag(), (entry.flags & 4) != 0);
}

// The same edit with and without -j, each on a set of its own.
class JsonEdits : public ::testing::Test {
  protected:
    std::vector<JsonValue> run_both(const SetSpec& desc, const std::vector<std::string>& words,
                                    const std::map<std::string, Bytes>& disk_files = {}) {
        for (const char* side : {"text", "json"}) {
            fs::remove_all(dir / side);
            fs::create_directories(dir / side);
            write_set(desc, dir / side);
            for (const auto& [path, bytes] : disk_files) {
                fs::create_directories((dir / side / path).parent_path());
                write_file_bytes(dir / side / path, bytes);
            }
        }
        JsonAndText runs = run_with_and_without_json(words, dir / "text", dir / "json");
        text = runs.text;
        json = runs.json;
        return std::move(runs.objects);
    }

    TempDir dir;
    ToolResult text, json;
};

TEST_F(JsonEdits, ReplaceGivesEachEntryItsNewSizesAndEachSkipItsFile) {
    const Bytes small = text_lines("new", 3), big = text_lines("new big", 400);
    const std::vector<JsonValue> objects =
        run_both(json_edit_set(), {"r", "data1.hdr", "*"},
                 {{"readme.txt", big}, {ODD_NAME, small}, {"notes.txt", {}}, {"tool.bin", big}});
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(text.out, native_path("readme.txt\n" + ODD_NAME + "\nnotes.txt\ntool.bin\n"));
    const ReadBackSet after = read_back_set(dir / "json");
    struct Expected {
        std::uint32_t index;
        std::string action, path, disk_path;
    };
    const std::vector<Expected> expected = {{0, "replaced", "readme.txt", "readme.txt"},
                                            {1, "replaced", "caf\xe9\\" + ODD_NAME, ODD_NAME},
                                            {2, "replaced", "caf\xe9\\notes.txt", "notes.txt"},
                                            {4, "replaced", "tool.bin", "tool.bin"},
                                            {5, "skipped_unsafe", "..\\evil.txt", "../evil.txt"},
                                            {6, "skipped_set_file", "data2.cab", "data2.cab"}};
    ASSERT_EQ(objects.size(), expected.size()) << json.out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        const JsonValue& object = objects[i];
        EXPECT_EQ(fields_of(object), entry_fields(true, false));
        EXPECT_EQ(object.at("action").bytes(), expected[i].action);
        EXPECT_EQ(object.at("index").integer(), expected[i].index);
        EXPECT_EQ(object.at("path").bytes(), expected[i].path);
        EXPECT_EQ(object.at("disk_path").bytes(), native_path(expected[i].disk_path));
        expect_sizes_of(object, after.files.at(expected[i].index).entry);
    }
    // What the objects say of this set, so that the comparison above compares something.
    EXPECT_EQ(objects[0].at("expanded_size").integer(), big.size());
    EXPECT_TRUE(objects[0].at("compressed").flag());
    EXPECT_LT(objects[0].at("compressed_size").integer(), big.size());
    EXPECT_EQ(objects[1].at("path").text, "caf\xc3\xa9\\line\nbreak\xc3\xbf.txt");
    EXPECT_EQ(objects[2].at("expanded_size").integer(), 0u);
    EXPECT_FALSE(objects[3].at("compressed").flag());
    EXPECT_EQ(objects[3].at("compressed_size").integer(), big.size());
    EXPECT_EQ(objects[5].at("expanded_size").integer(), text_lines("cab", 5).size());
}

// d and z keep their lines on standard error; each entry's object follows its line, with the
// path it had and the sizes it has now.
TEST_F(JsonEdits, DeleteAndZeroGiveThePathTheEntryHadAndItsSizesNow) {
    for (const char* command : {"d", "z"}) {
        SCOPED_TRACE(command);
        const std::vector<JsonValue> objects =
            run_both(json_edit_set(), {command, "data1.hdr", "*.txt"});
        EXPECT_EQ(json.exit_code, 0);
        EXPECT_EQ(json.err, BANNER + "readme.txt\ncaf\xe9\\" + ODD_NAME +
                                "\ncaf\xe9\\notes.txt\n..\\evil.txt\n");
        const ReadBackSet after = read_back_set(dir / "json");
        const std::vector<std::uint32_t> indices = {0, 1, 2, 5};
        ASSERT_EQ(objects.size(), indices.size()) << json.out;
        const SetSpec desc = json_edit_set();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            const JsonValue& object = objects[i];
            const std::uint32_t index = indices[i];
            const FileSpec& file = desc.files[index];
            EXPECT_EQ(fields_of(object), entry_fields(false, false));
            EXPECT_EQ(object.at("action").bytes(),
                      command == std::string("d") ? "deleted" : "zeroed");
            EXPECT_EQ(object.at("index").integer(), index);
            EXPECT_EQ(object.at("path").bytes(),
                      (file.directory == 1 ? "caf\xe9\\" : "") + file.name);
            expect_sizes_of(object, after.files.at(index).entry);
            EXPECT_EQ(object.at("expanded_size").integer(), 0u);
        }
    }
}

// Each disk file's object says which entry it took: the group's entry of its name, the group's
// vacant entry, or one inserted behind the group, at the index it has after the run.
TEST_F(JsonEdits, AddSaysWhichEntryEachFileTook) {
    const Bytes one = text_lines("one", 50), two = text_lines("two", 70),
                notes = text_lines("new notes", 20);
    const std::vector<JsonValue> objects =
        run_both(json_edit_set(), {"a", "-gDocs", "data1.hdr", "caf\xe9/", "in"},
                 {{"in/a-one.txt", one}, {"in/b-two.txt", two}, {"in/notes.txt", notes}});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(text.out, native_path("in/a-one.txt\nin/b-two.txt\nin/notes.txt\n"));
    const ReadBackSet after = read_back_set(dir / "json");
    struct Expected {
        std::uint32_t index;
        std::string entry, name;
        const Bytes& data;
    };
    const std::vector<Expected> expected = {{3, "vacant", "a-one.txt", one},
                                            {4, "inserted", "b-two.txt", two},
                                            {2, "replaced", "notes.txt", notes}};
    ASSERT_EQ(objects.size(), expected.size()) << json.out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        const JsonValue& object = objects[i];
        const ReadBackFile& file = after.files.at(expected[i].index);
        EXPECT_EQ(fields_of(object), entry_fields(true, true));
        EXPECT_EQ(object.at("action").bytes(), "added");
        EXPECT_EQ(object.at("index").integer(), expected[i].index);
        EXPECT_EQ(object.at("entry").bytes(), expected[i].entry);
        EXPECT_EQ(file.name, expected[i].name);
        EXPECT_EQ(file.data, expected[i].data);
        EXPECT_EQ(object.at("path").bytes(), file.directory + "\\" + file.name);
        EXPECT_EQ(object.at("path").bytes(), "caf\xe9\\" + expected[i].name);
        EXPECT_EQ(object.at("disk_path").bytes(), native_path("in/" + expected[i].name));
        expect_sizes_of(object, file.entry);
        EXPECT_EQ(object.at("expanded_size").integer(), expected[i].data.size());
    }
    // The inserted entry moved tool.bin up by one.
    EXPECT_EQ(after.files.at(5).name, "tool.bin");
}

// s names the volumes it moved data from and those it deleted.
TEST_F(JsonEdits, SingleVolumeNamesTheVolumesMovedAndDeleted) {
    const std::vector<JsonValue> objects = run_both(four_volume_set(), {"s", "data1.hdr"});
    EXPECT_EQ(json.exit_code, 0);
    const std::uintmax_t volume_2_before = [] {
        TempDir fresh;
        return fs::file_size(write_set(four_volume_set(), fresh.path()).volumes.at(1));
    }();
    ASSERT_EQ(objects.size(), 1u) << json.out;
    const JsonValue& object = objects[0];
    EXPECT_EQ(object.names(),
              (std::vector<std::string>{"action", "moved", "deleted", "bytes_moved"}));
    EXPECT_EQ(object.at("action").bytes(), "single_volume");
    std::vector<std::uint64_t> moved, deleted;
    for (const JsonValue& item : object.at("moved").items) moved.push_back(item.integer());
    for (const JsonValue& item : object.at("deleted").items) deleted.push_back(item.integer());
    EXPECT_EQ(deleted, (std::vector<std::uint64_t>{3, 4}));
    for (std::uint64_t volume : {3, 4}) {
        EXPECT_NE(std::find(moved.begin(), moved.end(), volume), moved.end()) << volume;
        EXPECT_FALSE(fs::exists(dir / "json" / ("data" + std::to_string(volume) + ".cab")));
    }
    EXPECT_EQ(object.at("bytes_moved").integer(),
              fs::file_size(dir / "json/data2.cab") - volume_2_before);
}

// A run that ends part way writes the objects of the entries done before, then its message;
// the edit is undone as a whole.
TEST(JsonEditFatal, MissingDiskFileEndsTheRunAfterTheObjectsBeforeIt) {
    TempDir dir;
    write_file_bytes(dir / "readme.txt", text_lines("new", 3));
    const EditRun run = build_and_edit(json_edit_set(), dir.path(), {"r", "-j", "data1.hdr", "*"});
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.err, BANNER + "\nCould not open " + ODD_NAME + "\n");
    const std::vector<JsonValue> objects = parse_json_lines(run.result.out);
    ASSERT_EQ(objects.size(), 1u) << run.result.out;
    EXPECT_EQ(objects[0].at("action").bytes(), "replaced");
    EXPECT_EQ(objects[0].at("index").integer(), 0u);
    EXPECT_EQ(objects[0].at("expanded_size").integer(), text_lines("new", 3).size());
    EXPECT_EQ(set_snapshot(run.built), run.files_before);
}

}  // namespace
}  // namespace is6cab::testing
