// i, e and x under -j: one object per selected file, parsed by a strict reader and checked
// field by field against what the builder wrote and what the run left on disk; each warning on
// standard error comes right before the object of its file; standard error, the exit code and
// the files written are those of the same run without -j.

#include <string>
#include <vector>

#include "extract/extract_support.hpp"
#include "support/json_reader.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every way a file can come out, at the top level and in a directory whose name has a byte
// above 0x7F:
//   0 readme.txt               plain, good
//   1 café\d\line⏎break\xff.txt compressed, good
//   2 md5.txt                  its digest is another's
//   3 size.txt                 the catalogue says one byte more
//   4 broken.txt               its volume ends inside its stored data
//   5 nomd5.txt                no digest recorded: written, not checked
//   6 ..\evil.txt              unsafe: skipped
//   7 data1.hdr                extracted into the set's folder, a file of the set: skipped
SetSpec outcome_set() {
    SetSpec desc;
    desc.directories = {"", "caf\xe9\\d"};
    FileSpec md5_differs = text_file("md5.txt", "digest differs");
    md5_differs.raw.md5 = md5(text_bytes("other bytes"));
    FileSpec size_differs = text_file("size.txt", "size differs");
    size_differs.raw.expanded_size = size_differs.data.size() + 1;
    FileSpec broken = text_file("broken.txt", "cannot be inflated, this text");
    FileSpec no_digest = text_file("nomd5.txt", "no digest");
    no_digest.raw.md5 = std::array<std::uint8_t, 16>{};
    desc.files = {text_file("readme.txt", "Read me first.\r\n", Storage::plain),
                  text_file("line\nbreak\xff.txt", "in a directory", Storage::compressed, 1),
                  md5_differs,
                  size_differs,
                  broken,
                  no_digest,
                  text_file("..\\evil.txt", "evil"),
                  text_file("data1.hdr", "not a header")};
    for (std::size_t i = 5; i < desc.files.size(); ++i) desc.files[i].volume = 2;
    return desc;
}

// broken.txt is the last file of volume 1, which ends 3 bytes short.
SetImages outcome_images() {
    SetImages images = build_set(outcome_set());
    images.volumes[0].resize(images.volumes[0].size() - 3);
    return images;
}

const std::vector<std::string> CHECK_FIELDS = {"index", "path", "passed", "reason", "md5_checked"};
const std::vector<std::string> EXTRACT_FIELDS = {
    "index", "path", "disk_path", "bytes_written", "expanded_size", "outcome", "md5_checked"};

// The names of the object's members, without the "_hex" ones, which stand right after their
// string and hold its bytes exactly.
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

// The text between the objects of standard output and standard error sent to one place: what
// came before each object, after the one before it.
std::vector<std::string> text_before_each_object(const std::string& both) {
    std::vector<std::string> before;
    std::size_t from = 0;
    for (std::size_t at = both.find("{\"index\""); at != std::string::npos;
         at = both.find("{\"index\"", from)) {
        before.push_back(both.substr(from, at - from));
        from = both.find("}\n", at) + 2;
    }
    return before;
}

class JsonExtraction : public ::testing::Test {
  protected:
    // The set in work/ and work-json/: a run with -j and one without, side by side. The runs
    // work one level down, so that the unsafe path stays in the temporary folder.
    void SetUp() override {
        for (const char* work : {"text", "json"}) {
            fs::remove_all(dir / work);
            fs::create_directories(dir / work / "work");
            write_images(outcome_images(), dir / work / "work");
        }
    }

    // Runs `words` with and without -j; the same standard error, exit code and files result.
    std::vector<JsonValue> run_both(const std::vector<std::string>& words) {
        JsonAndText runs = run_with_and_without_json(words, dir / "text", dir / "json", "work");
        text = runs.text;
        json = runs.json;
        return std::move(runs.objects);
    }

    TempDir dir;
    ToolResult text, json;
};

TEST_F(JsonExtraction, EveryFileHasItsObjectWithItsOutcome) {
    struct Expected {
        std::string path, disk_path, outcome;
        bool md5_checked;
    };
    const SetSpec desc = outcome_set();
    const std::string directory = "caf\xe9\\d\\";
    for (const char* command : {"x", "e"}) {
        SCOPED_TRACE(command);
        SetUp();
        const bool x = command == std::string("x");
        const std::string one = x ? "caf\xe9/d/line\nbreak\xff.txt" : "line\nbreak\xff.txt";
        const std::vector<Expected> expected = {
            {"readme.txt", "readme.txt", "written", true},
            {directory + "line\nbreak\xff.txt", one, "written", true},
            {"md5.txt", "md5.txt", "md5_mismatch", true},
            {"size.txt", "size.txt", "size_mismatch", false},
            {"broken.txt", "broken.txt", "not_decompressed", false},
            {"nomd5.txt", "nomd5.txt", "written", false},
            {"..\\evil.txt", "../evil.txt", "skipped_unsafe", false},
            {"data1.hdr", "data1.hdr", "skipped_set_file", false}};
        const std::vector<JsonValue> objects = run_both({command, "data1.hdr"});
        EXPECT_EQ(json.exit_code, 1);
        ASSERT_EQ(objects.size(), expected.size()) << json.out;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            const JsonValue& object = objects[i];
            EXPECT_EQ(fields_of(object), EXTRACT_FIELDS);
            EXPECT_EQ(object.at("index").integer(), i);
            EXPECT_EQ(object.at("path").bytes(), expected[i].path);
            EXPECT_EQ(object.at("disk_path").bytes(), native_path(expected[i].disk_path));
            EXPECT_EQ(object.at("outcome").bytes(), expected[i].outcome);
            EXPECT_EQ(object.at("md5_checked").flag(), expected[i].md5_checked);
            const std::uint64_t expanded =
                desc.files[i].raw.expanded_size.value_or(desc.files[i].data.size());
            EXPECT_EQ(object.at("expanded_size").integer(), expanded);
            // What was written is on disk; a skipped file has no bytes.
            const fs::path written = dir / "json/work" / expected[i].disk_path;
            const bool skipped = expected[i].outcome.starts_with("skipped");
            EXPECT_EQ(object.at("bytes_written").integer(), skipped ? 0 : fs::file_size(written));
            if (expected[i].outcome == "written" || expected[i].outcome == "md5_mismatch") {
                EXPECT_EQ(read_file_bytes(written), desc.files[i].data);
            }
        }
        EXPECT_EQ(objects[1].at("path_hex").bytes(), hex_text(expected[1].path));
        EXPECT_EQ(
            objects[1].at("disk_path").text,
            native_path(x ? "caf\xc3\xa9/d/line\nbreak\xc3\xbf.txt" : "line\nbreak\xc3\xbf.txt"));
    }
}

// Each warning stands right before the object of its file, as it stood on the file's line (or
// before it) without -j; -o leaves the objects as they are.
TEST_F(JsonExtraction, EachWarningComesRightBeforeItsFilesObject) {
    const std::vector<JsonValue> objects = run_both({"x", "data1.hdr"});
    const ToolResult both = run_tool_one_stream({"x", "-j", "data1.hdr"}, dir / "text/work");
    std::vector<std::string> before = text_before_each_object(both.out);
    ASSERT_EQ(before.size(), 8u) << both.out;
    EXPECT_EQ(before[0], BANNER);
    const std::vector<std::string> warnings = {
        "",
        "",
        " WARNING: MD5 does not match File Descriptor in cab",
        SIZE_WARNING,
        "SJiT! Can not decompress broken.txt. ZData returned an error\n",
        "",
        native_path("WARNING: unsafe path skipped: ../evil.txt\n"),
        "WARNING: file of the set skipped: data1.hdr\n"};
    for (std::size_t i = 1; i < before.size(); ++i) EXPECT_EQ(before[i], warnings[i]) << i;
    // Without -j the warnings come in the same order, each on its file's line.
    EXPECT_EQ(text.out, native_path("readme.txt\ncaf\xe9/d/line\nbreak\xff.txt\nmd5.txt\n"
                                    "size.txt\nnomd5.txt\n"));

    const ToolResult quiet = run_tool({"x", "-j", "-o", "data1.hdr"}, dir / "text/work");
    EXPECT_EQ(quiet.out, json.out);
    EXPECT_EQ(quiet.exit_code, 1);
}

TEST_F(JsonExtraction, CheckGivesEveryFileItsObjectAndWhyItFailed) {
    const SetSpec desc = outcome_set();
    for (const auto& mode : std::vector<std::vector<std::string>>{{}, {"-v"}, {"-o"}, {"-f"}}) {
        std::vector<std::string> words = {"i"};
        words.insert(words.end(), mode.begin(), mode.end());
        words.push_back("data1.hdr");
        SCOPED_TRACE(words[1]);
        const std::vector<JsonValue> objects = run_both(words);
        EXPECT_EQ(json.exit_code, 1);
        const std::vector<std::string> reasons = {
            "", "", "md5_mismatch", "size_mismatch", "damaged_data", "", "", ""};
        ASSERT_EQ(objects.size(), reasons.size()) << json.out;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(i);
            const JsonValue& object = objects[i];
            EXPECT_EQ(fields_of(object), CHECK_FIELDS);
            EXPECT_EQ(object.at("index").integer(), i);
            const std::string& name = desc.files[i].name;
            EXPECT_EQ(object.at("path").bytes(), i == 1 ? "caf\xe9\\d\\" + name : name);
            EXPECT_EQ(object.at("passed").flag(), reasons[i].empty());
            if (reasons[i].empty())
                EXPECT_TRUE(object.at("reason").is_null());
            else
                EXPECT_EQ(object.at("reason").bytes(), reasons[i]);
            EXPECT_EQ(object.at("md5_checked").flag(), i != 3 && i != 4 && i != 5);
        }
    }
}

// A run that ends part way writes the objects of the files done before, then its message.
TEST(JsonExtractionFatal, MissingVolumeEndsTheRunAfterTheObjectsBeforeIt) {
    SetSpec desc;
    desc.files = {text_file("one.txt", "first"), text_file("two\xe9.txt", "second"),
                  text_file("three.txt", "third")};
    desc.files[2].volume = 2;
    for (const char* command : {"x", "i"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        const BuiltSet built = write_set(desc, dir.path());
        fs::remove(built.volumes.at(1));
        const ToolResult result = run_tool({command, "-j", "data1.hdr"}, dir.path());
        EXPECT_EQ(result.err, BANNER + "\nCould not open data2.cab\n");
        EXPECT_EQ(result.exit_code, 2);
        const std::vector<JsonValue> objects = parse_json_lines(result.out);
        ASSERT_EQ(objects.size(), 2u) << result.out;
        EXPECT_EQ(objects[0].at("path").bytes(), "one.txt");
        EXPECT_EQ(objects[1].at("index").integer(), 1u);
        EXPECT_EQ(objects[1].at("path").bytes(), "two\xe9.txt");
        EXPECT_EQ(objects[1].at("path_hex").bytes(), "74776fe92e747874");
        if (command == std::string("x")) {
            EXPECT_EQ(objects[1].at("bytes_written").integer(), 6u);
        }
    }
}

}  // namespace
}  // namespace is6cab::testing
