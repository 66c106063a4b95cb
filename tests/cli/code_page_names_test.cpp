// -c<code page>: a set whose names are bytes of a Windows code page is listed, extracted,
// checked and edited by character, with the names in UTF-8; the names it stores are that code
// page's bytes, and every name an edit does not touch keeps its bytes.

#include <algorithm>

#include "edit/edit_support.hpp"
#include "support/json_reader.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// CP932 names: "ソフト" (whose first character ends in 0x5C) as a directory, "dir\表" (a
// component ending in 0x5C), "表.txt" (0x5C inside the first character), "ヂ.txt" and
// "ア.txt" (ASCII letters as second bytes, which differ only in letter case), "a表" (a
// name ending in 0x5C) and a name with 0xFD, which begins no character.
const std::string SOFUTO = "\x83\x5C\x83\x74\x83\x67";
const std::string DIR_HYOU = "dir\\\x95\x5C";
const std::string HYOU_TXT = "\x95\x5C.txt";
const std::string DI_TXT = "\x83\x61.txt";
const std::string A_TXT = "\x83\x41.txt";
const std::string A_HYOU = "a\x95\x5C";
const std::string BAD_BYTE = "bad\xFD.txt";
const std::string GROUPU = "\x83\x4F\x83\x8B\x81\x5B\x83\x76";  // "グループ"

SetSpec japanese_set() {
    SetSpec set;
    set.directories = {"", SOFUTO, DIR_HYOU};
    set.files = {text_file(HYOU_TXT, "hyou", Storage::compressed, 1),
                 text_file(DI_TXT, "di", Storage::plain),
                 text_file(A_HYOU, "a hyou", Storage::compressed, 2),
                 text_file(BAD_BYTE, "bad byte", Storage::scrambled)};
    set.groups = {{.name = GROUPU, .first_file = 0, .last_file = 3}};
    set.components = {{.name = "\x83\x52\x83\x41", .file_groups = {GROUPU}}};  // "コア"
    return set;
}

// The names of a set's entries as stored, "directory\name" or the name alone.
std::multiset<std::string> stored_names(const fs::path& dir) {
    std::multiset<std::string> names;
    for (const ReadBackFile& file : read_back_set(dir).files)
        if (!file.name.empty())
            names.insert(file.directory.empty() ? file.name : file.directory + "\\" + file.name);
    return names;
}

struct BuiltRun {
    TempDir dir;
    BuiltSet built;
    explicit BuiltRun(const SetSpec& desc) : built(write_set(desc, dir.path())) {}
    ToolResult tool(const std::vector<std::string>& words) { return run_tool(words, dir.path()); }
};

TEST(CodePageNames, ListingsShowTheNamesInUtf8) {
    BuiltRun run(japanese_set());
    const ToolResult list = run.tool({"l", "-o", "-c932", "data1.hdr"});
    const std::string line = "02-01-2002 12:00 ";
    EXPECT_EQ(list.out, line + "         4 A___          8    0 ソフト\\表.txt\n" + line +
                            "         2 A___          2    1 ヂ.txt\n" + line +
                            "         6 A___         10    2 dir\\表\\a表\n" + line +
                            "         8 A___          8    3 bad\xFD.txt\n");
    EXPECT_EQ(list.exit_code, 0);
    const ToolResult groups =
        run.tool({"l", "-o", "-f", "-d", "-c932", "data1.hdr", "グループ/dir/*"});
    EXPECT_EQ(groups.out, line + "         6 A___         10    2 グループ\\dir\\表\\a表\n");
    // A mask matches by character: "?" is one character, of one byte or two.
    EXPECT_EQ(run.tool({"l", "-o", "-c932", "data1.hdr", "?.txt"}).out,
              line + "         4 A___          8    0 ソフト\\表.txt\n" + line +
                  "         2 A___          2    1 ヂ.txt\n");
    EXPECT_EQ(run.tool({"l", "-o", "-c932", "data1.hdr", "*表"}).out,
              line + "         6 A___         10    2 dir\\表\\a表\n");
    EXPECT_TRUE(run.tool({"g", "-v", "-c932", "data1.hdr"}).out.starts_with("グループ\n"));
    const ToolResult c = run.tool({"c", "-v", "-c932", "data1.hdr"});
    EXPECT_TRUE(c.out.starts_with("コア\n"));
    EXPECT_NE(c.out.find("\nグループ\n"), std::string::npos);
    const ToolResult i = run.tool({"i", "-v", "-c932", "data1.hdr", "*"});
    EXPECT_EQ(i.out, "ソフト\\表.txt: OK\nヂ.txt: OK\ndir\\表\\a表: OK\nbad\xFD.txt: OK\n");
    EXPECT_EQ(i.exit_code, 0);
    // Without -c the names are the set's bytes, as they are stored.
    EXPECT_EQ(run.tool({"i", "-v", "data1.hdr", "*"}).out,
              SOFUTO + "\\" + HYOU_TXT + ": OK\n" + DI_TXT + ": OK\n" + DIR_HYOU + "\\" + A_HYOU +
                  ": OK\n" + BAD_BYTE + ": OK\n");
}

// x and e make one folder of each character string, never of a byte inside a character; the
// byte that begins no character is written as it is.
// -j with -c: each string is the text the code page read, and "_hex" the bytes the set holds;
// a byte that begins no character stands for the character of its number.
TEST(CodePageNames, JsonGivesTheTextAndTheStoredBytes) {
    BuiltRun run(japanese_set());
    const ToolResult list = run.tool({"l", "-j", "-c932", "data1.hdr"});
    EXPECT_EQ(list.exit_code, 0);
    const std::vector<JsonValue> files = parse_json_lines(list.out);
    ASSERT_EQ(files.size(), 4u);
    struct Expected {
        std::string name, name_hex, directory, directory_hex, file_group;
    };
    const std::vector<Expected> expected = {
        {"表.txt", hex_text(HYOU_TXT), "ソフト", hex_text(SOFUTO), "グループ"},
        {"ヂ.txt", hex_text(DI_TXT), "", "", "グループ"},
        {"a表", hex_text(A_HYOU), "dir\\表", hex_text(DIR_HYOU), "グループ"},
        {"bad\u00FD.txt", hex_text(BAD_BYTE), "", "", "グループ"}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].at("name").text, expected[i].name);
        EXPECT_EQ(files[i].at("name_hex").text, expected[i].name_hex);
        EXPECT_EQ(files[i].at("directory").text, expected[i].directory);
        EXPECT_EQ(files[i].has("directory_hex"), !expected[i].directory_hex.empty());
        if (files[i].has("directory_hex")) {
            EXPECT_EQ(files[i].at("directory_hex").text, expected[i].directory_hex);
        }
        EXPECT_EQ(files[i].at("file_group").text, expected[i].file_group);
        EXPECT_EQ(files[i].at("file_group_hex").text, hex_text(GROUPU));
    }
    const std::vector<JsonValue> groups =
        parse_json_lines(run.tool({"g", "-j", "-c932", "data1.hdr"}).out);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].at("name").text, "グループ");
    EXPECT_EQ(groups[0].at("name_hex").text, hex_text(GROUPU));
    // The other commands' objects write their paths the same way.
    const std::vector<JsonValue> checked =
        parse_json_lines(run.tool({"i", "-j", "-c932", "data1.hdr", "*"}).out);
    ASSERT_EQ(checked.size(), 4u);
    EXPECT_EQ(checked[0].at("path").text, "ソフト\\表.txt");
    EXPECT_EQ(checked[0].at("path_hex").text, hex_text(SOFUTO + "\\" + HYOU_TXT));
    const std::vector<JsonValue> extracted =
        parse_json_lines(run.tool({"x", "-j", "-c932", "data1.hdr", "*", "out/"}).out);
    ASSERT_EQ(extracted.size(), 4u);
    EXPECT_EQ(extracted[2].at("disk_path").text, "out/dir/表/a表");
}

TEST(CodePageNames, ExtractionWritesTheNamesInUtf8) {
    BuiltRun run(japanese_set());
    const std::set<std::string> set = set_files(run.built, run.dir.path());
    const auto written = [&](const std::string& folder) {
        std::set<std::string> files;
        for (const std::string& path : files_below(run.dir.path()))
            if (path.starts_with(folder + "/")) files.insert(path);
        return files;
    };
    const ToolResult x = run.tool({"x", "-c932", "data1.hdr", "*", "x/"});
    EXPECT_EQ(x.out, "x/ソフト/表.txt\nx/ヂ.txt\nx/dir/表/a表\nx/bad\xFD.txt\n");
    EXPECT_EQ(x.err, BANNER);
    EXPECT_EQ(x.exit_code, 0);
    EXPECT_EQ(written("x"), (std::set<std::string>{"x/ソフト/表.txt", "x/ヂ.txt", "x/dir/表/a表",
                                                   "x/bad\xFD.txt"}));
    EXPECT_EQ(read_file_bytes(run.dir / "x/ソフト/表.txt"), text_bytes("hyou"));
    EXPECT_EQ(read_file_bytes(run.dir / "x/dir/表/a表"), text_bytes("a hyou"));

    const ToolResult xf = run.tool({"x", "-f", "-d", "-c932", "data1.hdr", "グループ/dir/*", "f/"});
    EXPECT_EQ(xf.out, "f/グループ/dir/表/a表\n");
    EXPECT_EQ(xf.exit_code, 0);

    const ToolResult e = run.tool({"e", "-c932", "data1.hdr", "表.txt", "e/"});
    EXPECT_EQ(e.out, "e/表.txt\n");
    EXPECT_EQ(written("e"), std::set<std::string>{"e/表.txt"});
    const ToolResult masked = run.tool({"e", "-d", "-c932", "data1.hdr", "ソフト/*", "d/"});
    EXPECT_EQ(masked.out, "d/表.txt\n");
    EXPECT_EQ(set_files(run.built, run.dir.path()), set);
}

// Letters are folded as ASCII letters alone: ア (83 41) is not ヂ (83 61). a of ア.txt beside
// ヂ.txt takes a new entry, and ヂ.txt keeps its name and data.
TEST(CodePageNames, AddTellsNamesApartByCharacter) {
    BuiltRun run(japanese_set());
    put_dated_files(run.dir / "in", {{"ア.txt", text_lines("new a", 20)}});
    const ToolResult a = run.tool({"a", "-o", "-c932", "-g0", "data1.hdr", "in/ア.txt"});
    EXPECT_EQ(a.err, BANNER_QUIET);
    EXPECT_EQ(a.exit_code, 0);
    const ReadBackSet back = read_back_set(run.dir.path());
    ASSERT_EQ(back.files.size(), 5u);
    EXPECT_EQ(back.files[1].name, DI_TXT);
    EXPECT_EQ(back.files[1].data, text_bytes("di"));
    EXPECT_EQ(back.files[4].name, A_TXT);
    EXPECT_EQ(back.files[4].data, text_lines("new a", 20));

    // Then the same name in other letter case is the same file, in place.
    put_dated_files(run.dir / "in", {{"ア.TXT", text_lines("newer a", 20)}});
    EXPECT_EQ(run.tool({"a", "-o", "-c932", "-g0", "data1.hdr", "in/ア.TXT"}).exit_code, 0);
    const ReadBackSet again = read_back_set(run.dir.path());
    ASSERT_EQ(again.files.size(), 5u);
    EXPECT_EQ(again.files[4].name, "\x83\x41.TXT");
    EXPECT_EQ(again.files[4].data, text_lines("newer a", 20));
}

// A disk name the code page cannot hold is left out with a warning and exit code 1; so is,
// with -r, one that holds a backslash. The other files go in with their names in the code page,
// under new directories in the code page too.
TEST(CodePageNames, AddLeavesOutNamesTheSetCannotHold) {
    BuiltRun run(japanese_set());
    const Bytes data = text_lines("data", 20);
    put_dated_files(run.dir / "in", {{"Über.txt", data}, {"表.txt", data}});
    put_dated_files(run.dir / "in/ソ", {{"a\\b.txt", data}, {"c.txt", data}});
    const ToolResult a = run.tool({"a", "-o", "-r", "-c932", "-g0", "data1.hdr", "新/ア", "in/*"});
    EXPECT_EQ(a.err, BANNER_QUIET + "WARNING: name with a backslash skipped: in/ソ/a\\b.txt\n" +
                         "WARNING: name not in code page 932, skipped: in/Über.txt\n");
    EXPECT_EQ(a.exit_code, 1);
    const std::multiset<std::string> names = stored_names(run.dir.path());
    EXPECT_TRUE(names.contains("\x90\x56\\\x83\x41\\\x95\x5C.txt")) << "新\\ア\\表.txt";
    EXPECT_TRUE(names.contains("\x90\x56\\\x83\x41\\\x83\x5C\\c.txt")) << "新\\ア\\ソ\\c.txt";
    EXPECT_EQ(names.size(), 6u);

    // Nothing the set can hold: the set is left as it was.
    const std::map<std::string, Bytes> before = set_snapshot(run.built);
    const ToolResult none = run.tool({"a", "-o", "-c932", "-g0", "data1.hdr", "in/Über.txt"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(set_snapshot(run.built), before);
}

// d, z and r choose by character and name the files in UTF-8; s moves data alone. Every
// name keeps its bytes.
TEST(CodePageNames, EditsKeepEveryStoredName) {
    const std::multiset<std::string> all = {SOFUTO + "\\" + HYOU_TXT, DI_TXT,
                                            DIR_HYOU + "\\" + A_HYOU, BAD_BYTE};
    {
        BuiltRun run(japanese_set());
        const ToolResult d = run.tool({"d", "-d", "-c932", "data1.hdr", "ソフト/*"});
        EXPECT_EQ(d.err, BANNER + "ソフト\\表.txt\n");
        EXPECT_EQ(d.exit_code, 0);
        std::multiset<std::string> left = all;
        left.erase(SOFUTO + "\\" + HYOU_TXT);
        EXPECT_EQ(stored_names(run.dir.path()), left);
    }
    {
        BuiltRun run(japanese_set());
        const ToolResult z = run.tool({"z", "-o", "-c932", "data1.hdr", "a表"});
        EXPECT_EQ(z.exit_code, 0);
        EXPECT_EQ(stored_names(run.dir.path()), all);
        EXPECT_TRUE(read_back_set(run.dir.path()).files[2].data.empty());
    }
    {
        BuiltRun run(japanese_set());
        put_dated_files(run.dir / "in", {{"表.txt", text_bytes("replaced")}});
        const ToolResult r = run.tool({"r", "-c932", "data1.hdr", "表.txt", "in/"});
        EXPECT_EQ(r.out, "in/表.txt\n");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(stored_names(run.dir.path()), all);
        EXPECT_EQ(read_back_set(run.dir.path()).files[0].data, text_bytes("replaced"));
    }
    {
        SetSpec desc = japanese_set();
        desc.files[2].volume = 2;
        desc.files[3].volume = 3;
        BuiltRun run(desc);
        const ToolResult s = run.tool({"s", "-o", "-c932", "data1.hdr"});
        EXPECT_EQ(s.exit_code, 0);
        EXPECT_EQ(stored_names(run.dir.path()), all);
    }
}

TEST(CodePageNames, ACodePageThatIsNotSupportedIsAUsageError) {
    BuiltRun run(japanese_set());
    const ToolResult unknown = run.tool({"l", "-q", "data1.hdr"});
    for (const std::string value : {"1234", "", "x", "9320000"}) {
        const ToolResult result = run.tool({"l", "-c" + value, "data1.hdr"});
        EXPECT_EQ(result.err, BANNER + "\nUnsupported code page " +
                                  (value.empty() ? "(none given)" : value) + "\n");
        EXPECT_EQ(result.out, unknown.out);
        EXPECT_EQ(result.exit_code, 100);
    }
}

// x with a code page, then a with it into the set emptied of its files, stores the same names
// as they were: for a name of each of these code pages, in a directory of the same.
TEST(CodePageNames, ExtractThenAddStoresTheSameBytes) {
    struct RoundTrip {
        std::string page;
        std::string directory;
        std::vector<std::string> names;
    };
    const std::vector<RoundTrip> trips = {
        {"932", SOFUTO + "\\" + DIR_HYOU, {HYOU_TXT, A_TXT, DI_TXT, A_HYOU, BAD_BYTE}},
        {"1252",
         "\xC9t\xE9",
         {"\xDC"
          "ber.txt",
          "na\xEFve", "a\x81z"}},
        {"1251", "\xCF\xF0\xE8", {"\xE2\xE5\xF2.txt", "\xDF"}},
        {"936", "\xD6\xD0\xCE\xC4", {"\xD6\xD0.txt", "\x81\x5C"}},
        {"949", "\xC7\xD1\xB1\xB9", {"\xC7\xD1.txt", "\xB1\xB9"}},
        {"950", "\xB3\x5C\xA5\x5C", {"\xB3\x5C.txt", "\xA5\x5C"}},
    };
    for (const RoundTrip& trip : trips) {
        SCOPED_TRACE(trip.page);
        SetSpec desc;
        desc.directories = {"", trip.directory};
        for (const std::string& name : trip.names)
            desc.files.push_back(text_file(name, name, Storage::compressed, 1));
        desc.files.push_back(text_file(trip.names[0], "top", Storage::compressed, 0));
        desc.groups = {{.name = "Main",
                        .first_file = 0,
                        .last_file = static_cast<std::uint32_t>(desc.files.size() - 1),
                        .attributes = 0}};
        BuiltRun run(desc);
        const std::multiset<std::string> before = stored_names(run.dir.path());
        ASSERT_EQ(run.tool({"x", "-o", "-c" + trip.page, "data1.hdr", "*", "out/"}).exit_code, 0);
        ASSERT_EQ(run.tool({"d", "-o", "data1.hdr", "*"}).exit_code, 0);
        ASSERT_TRUE(stored_names(run.dir.path()).empty());
        const ToolResult a =
            run.tool({"a", "-o", "-r", "-c" + trip.page, "-gMain", "data1.hdr", "out/*"});
        EXPECT_EQ(a.err, BANNER_QUIET);
        EXPECT_EQ(a.exit_code, 0);
        EXPECT_EQ(stored_names(run.dir.path()), before);
    }
}

}  // namespace
}  // namespace is6cab::testing
