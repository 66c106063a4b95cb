// The listings under -j: standard output parsed as JSON Lines by a strict reader and each
// field checked against the catalogue the test builder wrote (read back by the builder's own
// reader); standard error and the exit code as without -j.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "builder/records.hpp"
#include "support/json_reader.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// The fields of each object, in order, as the manual page gives them; a string field is
// followed by its "_hex" field where it needs one.
const std::vector<std::string> FILE_FIELDS = {
    "index",         "file_group",      "directory",  "name",           "path",
    "expanded_size", "compressed_size", "attributes", "attribute_text", "date_time",
    "flags",         "compressed",      "scrambled",  "split",          "vacant",
    "link_flags",    "has_previous",    "has_next",   "link_previous",  "link_next",
    "volume",        "data_offset",     "md5"};
// These lists are compared whole, as vectors, with what fields_checking_hex returns, so a field
// that is missing, added, renamed or out of place fails the test. Whoever changes the tool's
// output must change the list in the same order.
const std::vector<std::string> GROUP_FIELDS = {"index",
                                               "name",
                                               "destination",
                                               "overwrite_flags",
                                               "overwrite",
                                               "ftp_location",
                                               "http_location",
                                               "miscellaneous",
                                               "attributes",
                                               "shared",
                                               "uninstall",
                                               "self_registering",
                                               "potentially_locked",
                                               "compressed",
                                               "expanded_total",
                                               "compressed_total",
                                               "first_file",
                                               "last_file"};
const std::vector<std::string> COMPONENT_FIELDS = {
    "index",         "name",           "description",     "status_text",    "display_name",
    "file_need",     "file_need_text", "password",        "attributes",     "visible",
    "data_as_files", "encryption",     "cdrom_folder",    "ftp_location",   "http_location",
    "miscellaneous", "depends_on",     "file_groups",     "subcomponents",  "guid",
    "on_installing", "on_installed",   "on_uninstalling", "on_uninstalled", "volatile",
    "locked"};
const std::vector<std::string> SETUP_TYPE_FIELDS = {
    "index", "name", "display_name", "description", "component_count", "components"};

// True when one byte lies outside 0x20 to 0x7F; 0x7F itself and the empty string need no hex. The
// casts make 0xE9 compare as 233 whether or not char is signed on the platform.
bool needs_hex(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7F;
    });
}

// The object's fields less the "_hex" ones, which must stand right after their string and
// hold its bytes exactly when it needs them.
std::vector<std::string> fields_checking_hex(const JsonValue& object) {
    // Names are gathered in the order they stand in the object, since the caller compares the
    // order too.
    std::vector<std::string> fields;
    const auto& members = object.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [name, value] = members[i];
        // A hex field in its right place is consumed further down together with its string, so one
        // met here follows nothing it could belong to.
        if (name.ends_with("_hex")) {
            ADD_FAILURE() << "a hex field where none belongs: " << name;
            continue;
        }
        fields.push_back(name);
        // Stays false for numbers, flags and nulls, so a hex field behind one of those is reported
        // as well.
        bool wants_hex = false;
        std::vector<std::string> hex;
        if (value.kind == JsonValue::Kind::string) {
            wants_hex = needs_hex(value.bytes());
            hex = {hex_text(value.bytes())};
        } else if (value.kind == JsonValue::Kind::array) {
            // One item that needs hex calls for a hex array covering the whole list. For {"Main",
            // "Caf\xe9", "Main"} three hex texts are expected, the plain names included, so that
            // positions in both arrays agree.
            for (const std::string& item : value.byte_strings()) {
                wants_hex = wants_hex || needs_hex(item);
                hex.push_back(hex_text(item));
            }
        }
        // The bounds test must come first: the last member has no neighbour to look at.
        const bool has_hex = i + 1 < members.size() && members[i + 1].first == name + "_hex";
        EXPECT_EQ(has_hex, wants_hex) << name;
        // If a hex field was wanted but is absent, the line above has already reported it and
        // there is nothing to compare.
        if (!has_hex) continue;
        // The increment steps over the hex field, so the loop does not meet it again as one that
        // stands alone.
        const JsonValue& given = members[++i].second;
        if (value.kind == JsonValue::Kind::string)
            EXPECT_EQ(std::vector<std::string>{given.bytes()}, hex) << name;
        else
            EXPECT_EQ(given.byte_strings(), hex) << name;
    }
    return fields;
}

// An entry flagged as having no data. odd_set turns two of these into sharers of another entry's
// data and leaves one, "empty", with none.
FileSpec named(std::string name, std::uint16_t directory = 0) {
    FileSpec file = text_file(std::move(name), "data", Storage::plain, directory);
    file.no_data = true;
    return file;
}

// Index of the one real entry behind the vacant ones. With nine entries in front, the vacant ones
// run from 9 to 10004 and the table holds 10006 entries.
constexpr std::uint32_t LAST_FILE = 10005;

// Names with line ends, tabs, leading blanks, quotes and bytes above 0x7F; sizes of 2 GiB and
// more; a chain of three entries sharing one data; a split file; an index past 10,000.
SetSpec odd_set() {
    SetSpec desc;
    // The last argument of text_file is an index into this list: 1 is "bin", 2 the name with 0xE9,
    // 3 the one with leading blanks and a tab. Reordering the list moves the files.
    desc.directories = {"", "bin", "caf\xe9\\dir", "  lead\tdir"};
    FileSpec readme = text_file("readme.txt", "hello", Storage::plain);
    // Archive (0x20) and read-only (0x01), expected below as "AR__"; 0x27 adds hidden (0x02) and
    // system (0x04) and gives "ARHS".
    readme.attributes = 0x21;
    FileSpec newline = text_file("line\nbreak \"q\".txt", "abc", Storage::compressed, 1);
    // Year 29 after 1980 in the top seven bits, then month 3 in four bits and day 15 in five.
    newline.dos_date = 0x3A6F;  // 2009-03-15
    // Hour 15, minute 29 and 29 units of two seconds, hence 58; an odd second could not be stored.
    newline.dos_time = 0x7BBD;  // 15:29:58
    newline.attributes = 0x27;
    FileSpec high = text_file("\xe9t\xe9\x81\xff.dll", "chain head", Storage::compressed, 2);
    FileSpec big = text_file("  big\\name", "x", Storage::plain, 3);
    // Above the largest signed 32-bit number, 2147483647, yet within an unsigned one. The entry's
    // text is a single byte, so only the file table carries these sizes.
    big.raw.expanded_size = 3000000000u;
    big.raw.compressed_size = 0x140000001u;  // beyond 32 bits
    big.attributes = 0;
    FileSpec second = named("second");
    // The number is a position in desc.files below: 2 is `high`, and the 4 given to `third` is
    // `second`. The chain therefore runs 2, 4, 5, with the unrelated entry 3 in between, so a link
    // cannot be mistaken for the next index.
    second.shares_data_of = 2;
    FileSpec third = named("third");
    third.shares_data_of = 4;
    FileSpec split{.name = "split.bin",
                   .data = pseudo_random_bytes(300, 7),
                   .storage = Storage::plain,
                   .split = {100}};
    FileSpec scrambled = text_file("scrambled.cfg", "key=value", Storage::scrambled);
    // Positions here are the indices used by the links, the group ranges and the expectations of
    // the tests: 0 is readme, 6 split, 7 scrambled, 8 empty. A new entry put in the middle shifts
    // them all.
    desc.files = {readme, newline, high, big, second, third, split, scrambled, named("empty")};
    while (desc.files.size() < LAST_FILE) desc.files.push_back(FileSpec{.vacant = true});
    // The loop stops at a size of LAST_FILE, so this entry lands at exactly that index.
    desc.files.push_back(text_file("last.txt", "the end", Storage::plain, 1));
    // Ranges include both ends. Entries 7 and 8 fall between the second and the third group and
    // belong to none, which gives the null file_group a case. The second name needs hex twice
    // over, for 0xFC and for the line feed.
    desc.groups = {{.name = "Program Files", .first_file = 0, .last_file = 1},
                   {.name = "Gr\xfcppe\n", .first_file = 2, .last_file = 6},
                   {.name = "Last", .first_file = LAST_FILE, .last_file = LAST_FILE}};
    return desc;
}

// Runs the tool on the set of odd_set. GoogleTest builds a new fixture for each test, so each one
// gets its own directory and a freshly written set.
class JsonListing : public ::testing::Test {
  protected:
    void SetUp() override { write_set(odd_set(), dir.path()); }

    // Puts the header's name between the words and the operands: run({"l", "-j"}, {"8"}) gives "l
    // -j data1.hdr 8". Options therefore belong in `words` and selections in `operands`.
    ToolResult run(std::vector<std::string> words, std::vector<std::string> operands = {}) {
        words.push_back("data1.hdr");
        words.insert(words.end(), operands.begin(), operands.end());
        return run_tool(words, dir.path());
    }

    TempDir dir;
};

// Compares each listed object with the table entry of the same index, then checks chosen objects
// against literal values, so that a mistake shared by the tool and the builder's reader would
// still show.
TEST_F(JsonListing, FilesCarryEveryFieldOfTheirEntry) {
    // The file table as the builder's own reader finds it (its data reader would stop at the
    // sizes beyond the volumes), the group ranges as the builder was given them.
    const FileTable table = read_file_table(read_file_bytes(dir.path() / "data1.hdr"));
    const std::vector<GroupSpec> groups = odd_set().groups;
    // A mask passes over an entry without stored data; its index selects it.
    const ToolResult result = run({"l", "-j"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const ToolResult no_data = run({"l", "-j"}, {"8"});
    ASSERT_EQ(no_data.exit_code, 0) << no_data.err;
    // The objects of the second run go behind those of the first, so entry 8 comes last although
    // its index is smaller.
    std::vector<JsonValue> objects = parse_json_lines(result.out);
    for (JsonValue& object : parse_json_lines(no_data.out)) objects.push_back(std::move(object));

    std::vector<std::uint64_t> listed;
    for (const JsonValue& object : objects) {
        // The object's own index picks the entry to compare with; at() throws on an index beyond
        // the table, which fails the test instead of reading past the end.
        const std::uint64_t index = object.at("index").integer();
        listed.push_back(index);
        SCOPED_TRACE(index);
        EXPECT_EQ(fields_checking_hex(object), FILE_FIELDS);
        const Entry& entry = table.entries.at(index);
        const std::string& directory = table.directories.at(entry.directory_index);
        const std::string& name = table.names.at(index);

        const JsonValue& group = object.at("file_group");
        // Finds the group whose range holds the index. Index 6 gives the second group, 7 gives
        // none, and the field must then be null rather than an empty string.
        auto holder = std::find_if(groups.begin(), groups.end(), [&](const GroupSpec& g) {
            return g.first_file <= index && index <= g.last_file;
        });
        if (holder == groups.end())
            EXPECT_TRUE(group.is_null());
        else
            EXPECT_EQ(group.bytes(), holder->name);
        EXPECT_EQ(object.at("directory").bytes(), directory);
        EXPECT_EQ(object.at("name").bytes(), name);
        // An entry in the unnamed directory has its bare name as path, without a leading
        // backslash.
        EXPECT_EQ(object.at("path").bytes(), directory.empty() ? name : directory + "\\" + name);
        EXPECT_EQ(object.at("expanded_size").integer(), entry.expanded_size);
        EXPECT_EQ(object.at("compressed_size").integer(), entry.compressed_size);
        EXPECT_EQ(object.at("attributes").integer(), entry.attributes);
        EXPECT_EQ(object.at("flags").integer(), entry.flags);
        // The three flags must agree with the bits of the number just compared: 1 for split, 2 for
        // scrambled, 4 for compressed.
        EXPECT_EQ(object.at("split").flag(), (entry.flags & 1) != 0);
        EXPECT_EQ(object.at("scrambled").flag(), (entry.flags & 2) != 0);
        EXPECT_EQ(object.at("compressed").flag(), (entry.flags & 4) != 0);
        EXPECT_FALSE(object.at("vacant").flag());
        EXPECT_EQ(object.at("link_flags").integer(), entry.link_flags);
        // Bit 1 announces a previous entry and bit 2 a next one. When a bit is clear the link must
        // be null, whatever number the table holds, because 0 would name a real entry.
        const bool has_previous = entry.link_flags & 1;
        const bool has_next = entry.link_flags & 2;
        EXPECT_EQ(object.at("has_previous").flag(), has_previous);
        EXPECT_EQ(object.at("has_next").flag(), has_next);
        if (has_previous)
            EXPECT_EQ(object.at("link_previous").integer(), entry.link_previous);
        else
            EXPECT_TRUE(object.at("link_previous").is_null());
        if (has_next)
            EXPECT_EQ(object.at("link_next").integer(), entry.link_next);
        else
            EXPECT_TRUE(object.at("link_next").is_null());
        EXPECT_EQ(object.at("volume").integer(), entry.volume);
        EXPECT_EQ(object.at("data_offset").integer(), entry.data_offset);
        EXPECT_EQ(object.at("md5").bytes(),
                  hex_text({reinterpret_cast<const char*>(entry.md5.data()), entry.md5.size()}));
    }
    // No index from 9 to 10004 appears, so vacant entries are passed over without renumbering what
    // follows. Entries 4 and 5 are listed by the first run because they share data; 8 has none and
    // comes from the second run.
    EXPECT_EQ(listed, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, LAST_FILE, 8}));

    // What the entries of this set hold, so that the comparison above compares something.
    ASSERT_EQ(objects.size(), 10u);
    // From here on the subscripts are positions in `objects`, not indices: up to 7 the two agree,
    // but position 8 holds entry 10005 and position 9 holds entry 8.
    EXPECT_EQ(objects[0].at("attribute_text").bytes(), "AR__");
    EXPECT_EQ(objects[0].at("date_time").bytes(), "2002-02-01T12:00:00");
    EXPECT_EQ(objects[1].at("attribute_text").bytes(), "ARHS");
    EXPECT_EQ(objects[1].at("date_time").bytes(), "2009-03-15T15:29:58");
    // `text` is the string as the JSON gives it, in UTF-8, while bytes() is compared with the
    // bytes of the set. Checking both shows how a byte is carried as well as that it survives.
    EXPECT_EQ(objects[1].at("name").text, "line\nbreak \"q\".txt");
    // Each byte above 0x7F appears as the character of the same number: 0xE9 becomes C3 A9, 0x81
    // becomes C2 81 and 0xFF becomes C3 BF. The hex field beside it gives the stored bytes.
    EXPECT_EQ(objects[2].at("name").text, "\xc3\xa9t\xc3\xa9\xc2\x81\xc3\xbf.dll");
    EXPECT_EQ(objects[2].at("name_hex").text, "e974e981ff2e646c6c");
    EXPECT_EQ(objects[2].at("directory").text, "caf\xc3\xa9\\dir");
    EXPECT_EQ(objects[2].at("path").text,
              "caf\xc3\xa9\\dir\\\xc3\xa9t\xc3\xa9\xc2\x81\xc3\xbf.dll");
    EXPECT_EQ(objects[3].at("attribute_text").bytes(), "____");
    // For a number `text` holds its digits as written, so a size that wrapped at 32 bits or was
    // put in another notation would fail here.
    EXPECT_EQ(objects[3].at("expanded_size").text, "3000000000");
    EXPECT_EQ(objects[3].at("compressed_size").text, "5368709121");
    EXPECT_EQ(objects[3].at("path").bytes(), "  lead\tdir\\  big\\name");
    EXPECT_EQ(objects[0].at("file_group").bytes(), "Program Files");
    // 47 72 fc 70 70 65 0a: the name with its line feed kept at the end.
    EXPECT_EQ(objects[2].at("file_group_hex").bytes(), "4772fc7070650a");
    EXPECT_TRUE(objects[7].at("file_group").is_null());
    // The chain seen from its three members: 2 has only a next, 4 has both links, 5 has no next.
    EXPECT_FALSE(objects[2].at("has_previous").flag());
    EXPECT_EQ(objects[2].at("link_next").integer(), 4u);
    EXPECT_EQ(objects[4].at("link_previous").integer(), 2u);
    EXPECT_EQ(objects[4].at("link_next").integer(), 5u);
    EXPECT_TRUE(objects[5].at("link_next").is_null());
    EXPECT_TRUE(objects[6].at("split").flag());
    EXPECT_TRUE(objects[7].at("scrambled").flag());
    EXPECT_TRUE(objects[1].at("compressed").flag());
    EXPECT_EQ(objects[8].at("file_group").bytes(), "Last");
    EXPECT_EQ(objects[9].at("data_offset").integer(), 0u);
}

// -f, -o and -v leave the objects as they are; a selection picks them as it picks lines.
TEST_F(JsonListing, OptionsChangeStandardErrorAloneAndSelectionsPickObjects) {
    // The output of plain -j is the yardstick; the others must equal it byte for byte, wherever -j
    // stands among the words and also when it is written -J.
    const std::string all = run({"l", "-j"}).out;
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"l", "-j", "-f"}, {"l", "-o", "-j"}, {"l", "-J", "-v", "-o", "-f"}})
        EXPECT_EQ(run(words).out, all) << words.back();
    const ToolResult some = run({"l", "-j"}, {"s*"});
    EXPECT_EQ(some.exit_code, 0);
    std::vector<std::uint64_t> picked;
    for (const JsonValue& object : parse_json_lines(some.out))
        picked.push_back(object.at("index").integer());
    // "second", "split.bin" and "scrambled.cfg". The first is there although it has no data of its
    // own, since it shares that of entry 2.
    EXPECT_EQ(picked, (std::vector<std::uint64_t>{4, 6, 7}));
    // An operand of digits selects by index, here one of five digits.
    const ToolResult one = run({"l", "-j"}, {std::to_string(LAST_FILE)});
    ASSERT_EQ(parse_json_lines(one.out).size(), 1u);
    EXPECT_EQ(parse_json_lines(one.out)[0].at("name").bytes(), "last.txt");
}

// Standard error and the exit code are those of the same command line without -j, and
// standard output is JSON Lines alone, for every listing in every mode and at every end.
TEST_F(JsonListing, StandardErrorAndExitCodeStayAsWithoutIt) {
    // Each of the four commands runs in each of the four modes, once without and once with -j,
    // sixteen pairs in all.
    const std::vector<std::vector<std::string>> modes = {{}, {"-o"}, {"-v"}, {"-o", "-v"}};
    for (const char* command : {"l", "g", "c", "t"}) {
        for (const auto& mode : modes) {
            std::vector<std::string> words = {command};
            words.insert(words.end(), mode.begin(), mode.end());
            std::vector<std::string> with_json = words;
            with_json.push_back("-j");
            SCOPED_TRACE(command + (mode.empty() ? "" : " " + mode.back()));
            const ToolResult text = run(words);
            const ToolResult json = run(with_json);
            EXPECT_EQ(json.err, text.err);
            EXPECT_EQ(json.exit_code, text.exit_code);
            // Parsing is the check: a line of ordinary text mixed into standard output makes the
            // strict reader throw.
            EXPECT_NO_THROW(parse_json_lines(json.out));
        }
    }
    // One command line, kept in two parts because run() puts the header's name between them.
    struct Ending {
        std::vector<std::string> words, operands;
    };
    const Ending endings[] = {
        {{"l"}, {"*.none"}},           // nothing matches
        {{"l"}, {"9"}},                // a vacant entry
        {{"l", "-gNoSuchGroup"}, {}},  // no such group
        {{"g", "-g1"}, {}},            // one group
        {{"i"}, {"*"}},                // a check
        {{"d"}, {}},                   // not enough parameters
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.words[0] + " " + ending.words.back());
        // -j joins the words and not the operands; behind the header's name it would stand among
        // the selections.
        std::vector<std::string> with_json = ending.words;
        with_json.push_back("-j");
        const ToolResult text = run(ending.words, ending.operands);
        const ToolResult json = run(with_json, ending.operands);
        EXPECT_EQ(json.err, text.err);
        EXPECT_EQ(json.exit_code, text.exit_code);
        EXPECT_NO_THROW(parse_json_lines(json.out)) << json.out;
    }
}

// Uses a small set of its own, since odd_set defines neither components nor setup types. Most
// settings get a value of their own, so that two swapped fields do not pass unnoticed.
TEST(JsonCatalogueListing, GroupsComponentsAndSetupTypesCarryEverySetting) {
    TempDir dir;
    SetSpec desc;
    for (int i = 0; i < 3; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "xy"));
    // The groups are given in reverse order of their files, so the listing has to put "First" at
    // index 0. The totals of "Second" are set beyond what signed and unsigned 32-bit numbers hold,
    // while "First" leaves them to the builder. Bit 0x40 is set in both groups, and both are
    // expected with uninstall false.
    desc.groups = {{.name = "Second",
                    .first_file = 1,
                    .last_file = 2,
                    .expanded_total = 0x180000000u,
                    .compressed_total = 2147483648u,
                    .attributes = 0x75,
                    .http_location = "http://h/",
                    .ftp_location = "ftp://f/",
                    .misc = "m\xe4\r\n",
                    .destination = "<TARGETDIR>\\bin",
                    .overwrite_flags = 0x221},
                   {.name = "First", .first_file = 0, .last_file = 0, .attributes = 0x40}};
    desc.components = {
        {.name = "Main",
         .description = "The \"main\" part",
         .status_text = "Copying\t...",
         .file_need = 0x6,
         .password = "pw",
         .misc = "misc",
         .display_name = "Main program",
         .cdrom_folder = "cd",
         .http_location = "http",
         .ftp_location = "ftp",
         .guid = {0x33221100, 0x5544, 0x7766, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
         .attributes = 0x78,
         .file_groups = {"Second", "First"},
         .depends_on = {"Caf\xe9"},
         .subcomponents = {},
         .on_installing = "a",
         .on_installed = "b",
         .on_uninstalling = "c",
         .on_uninstalled = "d"},
        {.name = "Caf\xe9", .file_need = 0, .attributes = 0x01}};
    // "Main" stands twice on purpose: the list must keep duplicates and their order, and the count
    // must be 3. The second type has no components and a control character in its name.
    desc.setup_types = {{.name = "Typical",
                         .description = "Most",
                         .display_name = "&Typical",
                         .components = {"Main", "Caf\xe9", "Main"}},
                        {.name = "Empty\x01"}};
    write_set(desc, dir.path());
    // Uses EXPECT for the exit code because GoogleTest's ASSERT macros return without a value,
    // which a lambda that returns the objects does not allow.
    auto objects_of = [&](std::vector<std::string> words) {
        words.push_back("data1.hdr");
        const ToolResult result = run_tool(words, dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return parse_json_lines(result.out);
    };

    const std::vector<JsonValue> groups = objects_of({"g", "-j"});
    // The size is asserted before the elements are used, as a shorter vector would be read out of
    // bounds below.
    ASSERT_EQ(groups.size(), 2u);
    for (const JsonValue& group : groups) EXPECT_EQ(fields_checking_hex(group), GROUP_FIELDS);
    const JsonValue& first = groups[0];  // sorted by first file
    EXPECT_EQ(first.at("index").integer(), 0u);
    EXPECT_EQ(first.at("name").bytes(), "First");
    EXPECT_FALSE(first.at("uninstall").flag());
    EXPECT_EQ(first.at("overwrite").bytes(), "");
    // The two bytes of "xy" in the group's single file, as no total was given for it.
    EXPECT_EQ(first.at("expanded_total").integer(), 2u);
    const JsonValue& second = groups[1];
    EXPECT_EQ(second.at("index").integer(), 1u);
    EXPECT_EQ(second.at("name").bytes(), "Second");
    EXPECT_EQ(second.at("destination").bytes(), "<TARGETDIR>\\bin");
    EXPECT_EQ(second.at("overwrite_flags").integer(), 0x221u);
    // Two names joined by " / " for the one number 0x221; the spelling is compared exactly as the
    // tool prints it.
    EXPECT_EQ(second.at("overwrite").bytes(), "ALWAYS_OVERWITE / NEWER_DATE");
    EXPECT_EQ(second.at("ftp_location").bytes(), "ftp://f/");
    EXPECT_EQ(second.at("http_location").bytes(), "http://h/");
    EXPECT_EQ(second.at("miscellaneous").bytes(), "m\xe4\r\n");
    EXPECT_EQ(second.at("attributes").integer(), 0x75u);
    EXPECT_TRUE(second.at("shared").flag());
    EXPECT_FALSE(second.at("uninstall").flag());
    EXPECT_TRUE(second.at("self_registering").flag());
    EXPECT_TRUE(second.at("potentially_locked").flag());
    EXPECT_TRUE(second.at("compressed").flag());
    EXPECT_EQ(second.at("expanded_total").integer(), 0x180000000u);
    EXPECT_EQ(second.at("compressed_total").integer(), 2147483648u);
    EXPECT_EQ(second.at("first_file").integer(), 1u);
    EXPECT_EQ(second.at("last_file").integer(), 2u);
    // The name matches although its case differs, and the object keeps index 1 instead of being
    // counted anew within the selection.
    const std::vector<JsonValue> chosen = objects_of({"g", "-j", "-gsecond"});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].at("index").integer(), 1u);

    const std::vector<JsonValue> components = objects_of({"c", "-j"});
    ASSERT_EQ(components.size(), 2u);
    for (const JsonValue& c : components) EXPECT_EQ(fields_checking_hex(c), COMPONENT_FIELDS);
    // Unlike the groups, the components are expected in the order they were given.
    const JsonValue& main = components[0];
    EXPECT_EQ(main.at("index").integer(), 0u);
    EXPECT_EQ(main.at("name").bytes(), "Main");
    EXPECT_EQ(main.at("description").bytes(), "The \"main\" part");
    EXPECT_EQ(main.at("status_text").bytes(), "Copying\t...");
    EXPECT_EQ(main.at("display_name").bytes(), "Main program");
    EXPECT_EQ(main.at("file_need").integer(), 6u);
    EXPECT_EQ(main.at("file_need_text").bytes(), "Recommended");
    EXPECT_EQ(main.at("password").bytes(), "pw");
    EXPECT_EQ(main.at("attributes").integer(), 0x78u);
    // 0x78 must turn on visible, data_as_files, encryption and volatile but not locked; the second
    // component's 0x01 gives the opposite for visible and locked.
    EXPECT_TRUE(main.at("visible").flag());
    EXPECT_TRUE(main.at("data_as_files").flag());
    EXPECT_TRUE(main.at("encryption").flag());
    EXPECT_EQ(main.at("cdrom_folder").bytes(), "cd");
    EXPECT_EQ(main.at("ftp_location").bytes(), "ftp");
    EXPECT_EQ(main.at("http_location").bytes(), "http");
    EXPECT_EQ(main.at("miscellaneous").bytes(), "misc");
    EXPECT_EQ(main.at("depends_on").byte_strings(), std::vector<std::string>{"Caf\xe9"});
    EXPECT_EQ(main.at("file_groups").byte_strings(), (std::vector<std::string>{"Second", "First"}));
    // A list without items is an empty array, and it calls for no hex field.
    EXPECT_EQ(main.at("subcomponents").byte_strings(), std::vector<std::string>{});
    // The first three parts are printed as numbers, the eight single bytes in their order, split
    // after the second.
    EXPECT_EQ(main.at("guid").bytes(), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
    EXPECT_EQ(main.at("on_installing").bytes(), "a");
    EXPECT_EQ(main.at("on_installed").bytes(), "b");
    EXPECT_EQ(main.at("on_uninstalling").bytes(), "c");
    EXPECT_EQ(main.at("on_uninstalled").bytes(), "d");
    EXPECT_TRUE(main.at("volatile").flag());
    EXPECT_FALSE(main.at("locked").flag());
    const JsonValue& cafe = components[1];
    EXPECT_EQ(cafe.at("name_hex").bytes(), "436166e9");
    EXPECT_EQ(cafe.at("file_need_text").bytes(), "UNKOWN");
    EXPECT_TRUE(cafe.at("locked").flag());
    EXPECT_FALSE(cafe.at("visible").flag());

    const std::vector<JsonValue> types = objects_of({"t", "-j"});
    ASSERT_EQ(types.size(), 2u);
    for (const JsonValue& t : types) EXPECT_EQ(fields_checking_hex(t), SETUP_TYPE_FIELDS);
    EXPECT_EQ(types[0].at("name").bytes(), "Typical");
    EXPECT_EQ(types[0].at("display_name").bytes(), "&Typical");
    EXPECT_EQ(types[0].at("description").bytes(), "Most");
    EXPECT_EQ(types[0].at("component_count").integer(), 3u);
    EXPECT_EQ(types[0].at("components").byte_strings(),
              (std::vector<std::string>{"Main", "Caf\xe9", "Main"}));
    EXPECT_EQ(types[1].at("index").integer(), 1u);
    // 45 6d 70 74 79 01: a control character alone is enough to bring the hex field.
    EXPECT_EQ(types[1].at("name_hex").bytes(), "456d70747901");
    EXPECT_EQ(types[1].at("component_count").integer(), 0u);
}

}  // namespace
}  // namespace is6cab::testing
