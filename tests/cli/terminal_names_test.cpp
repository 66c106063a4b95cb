// Names that cannot take the terminal over: a text of the set written to a terminal shows
// its control characters and bytes that are not UTF-8 as "\xHH" escapes, while the program's
// own texts and whatever goes into a pipe stay as they are, byte for byte.

#include <ostream>

#include "edit/edit_support.hpp"

namespace is6cab::testing {
namespace {

// The hostile texts of the set, and how a terminal shows each.
struct Shown {
    std::string raw;
    std::string escaped;
};

const Shown DIRECTORY = {"dir\x1B[2J", "dir\\x1B[2J"};  // clears the screen
const Shown TITLE = {"\x1B]0;pwned\x07title.txt", "\\x1B]0;pwned\\x07title.txt"};
const Shown LINES = {"line\nbreak\ttab.txt", "line\\x0Abreak\\x09tab.txt"};
const Shown CSI_BYTE = {
    "csi\x9B"
    "31m.txt",
    "csi\\x9B31m.txt"};  // C1 as one byte
const Shown CSI_UTF8 = {
    "u\xC2\x9B"
    "1A.txt",
    "u\\xC2\\x9B1A.txt"};  // C1 in UTF-8
const Shown NOT_UTF8 = {"bad\xFF.txt", "bad\\xFF.txt"};
const Shown UP = {"..\\up\x1B[2K", "..\\up\\x1B[2K"};  // unsafe, erases the line
const Shown UP_NATIVE = {"../up\x1B[2K", "../up\\x1B[2K"};
const Shown BLINK = {"evil\x1B[5m.txt", "evil\\x1B[5m.txt"};
const Shown GROUP = {"\x1B[31mRed", "\\x1B[31mRed"};
const Shown DESTINATION = {"\x1B[1A\x1B[2K", "\\x1B[1A\\x1B[2K"};
const Shown COMPONENT = {"Core\x1B[0m", "Core\\x1B[0m"};
const Shown DESCRIPTION = {"ring\x07", "ring\\x07"};
const Shown SETUP_TYPE = {"Typical\x1B[H", "Typical\\x1B[H"};
const std::string CAFE = "caf\xC3\xA9.txt";  // UTF-8, shown as it is

const std::vector<Shown> EVERY_TEXT = {DIRECTORY,   TITLE,     LINES,       CSI_BYTE,  CSI_UTF8,
                                       NOT_UTF8,    UP,        UP_NATIVE,   BLINK,     GROUP,
                                       DESTINATION, COMPONENT, DESCRIPTION, SETUP_TYPE};

SetSpec hostile_set() {
    SetSpec set;
    set.directories = {"", DIRECTORY.raw, UP.raw};
    set.files = {text_file(TITLE.raw, "title", Storage::compressed, 1),
                 text_file(LINES.raw, "lines", Storage::plain),
                 text_file(CSI_BYTE.raw, "csi", Storage::compressed),
                 text_file(CSI_UTF8.raw, "csi utf-8", Storage::plain),
                 text_file(NOT_UTF8.raw, "bad", Storage::scrambled),
                 text_file(CAFE, "cafe", Storage::plain),
                 text_file(BLINK.raw, "evil", Storage::plain, 2)};
    set.groups = {
        {.name = GROUP.raw, .first_file = 0, .last_file = 6, .destination = DESTINATION.raw}};
    set.components = {
        {.name = COMPONENT.raw, .description = DESCRIPTION.raw, .file_groups = {GROUP.raw}}};
    set.setup_types = {{.name = SETUP_TYPE.raw, .components = {COMPONENT.raw}}};
    return set;
}

// What a terminal should show of `piped`: each hostile text escaped, nothing else changed.
std::string escaped_in(std::string piped) {
    for (const Shown& text : EVERY_TEXT)
        for (std::size_t at = 0; (at = piped.find(text.raw, at)) != std::string::npos;) {
            piped.replace(at, text.raw.size(), text.escaped);
            at += text.escaped.size();
        }
    return piped;
}

// Whether `shown` holds nothing a terminal takes as a control: no control character but the
// line end, no byte that is not UTF-8 (checked for the bytes the set holds).
bool harmless(const std::string& shown) {
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F || byte == 0x9B || byte == 0xFF)
            return false;
    }
    return shown.find("\xC2\x9B") == std::string::npos;
}

struct Command {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> piped_holds;  // texts the pipe gets as the set holds them
    bool disk_files = false;               // in/ holds a disk file of each name of the set's files
};

// A disk file in `dir`/in of each name that the set's files have.
void write_disk_files(const std::filesystem::path& dir) {
    std::filesystem::create_directory(dir / "in");
    for (const FileSpec& file : hostile_set().files)
        write_file_bytes(dir / "in" / file.name, text_bytes("new " + file.name));
}

void PrintTo(const Command& command, std::ostream* os) {
    *os << command.what;
}

class TerminalNames : public ::testing::TestWithParam<Command> {};

// Each command is run twice on a set of its own: into pipes, then with both streams on
// terminals; the terminal shows what the pipe got with the set's texts escaped.
TEST_P(TerminalNames, ShowTheSetsTextsEscapedAndPipesTheBytes) {
    const Command& command = GetParam();
    TempDir piped_dir, terminal_dir;
    write_set(hostile_set(), piped_dir.path());
    write_set(hostile_set(), terminal_dir.path());
    if (command.disk_files) {
        write_disk_files(piped_dir.path());
        write_disk_files(terminal_dir.path());
    }
    const ToolResult piped = run_tool(command.words, piped_dir.path());
    const ToolResult shown =
        run_tool_on_terminal(command.words, terminal_dir.path(), {.out = true, .err = true});
    for (const std::string& raw : command.piped_holds)
        EXPECT_NE((piped.out + piped.err).find(raw), std::string::npos) << raw;
    EXPECT_NE(escaped_in(piped.out + piped.err), piped.out + piped.err);
    EXPECT_EQ(shown.out, escaped_in(piped.out));
    EXPECT_EQ(shown.err, escaped_in(piped.err));
    EXPECT_TRUE(harmless(shown.out)) << shown.out;
    EXPECT_TRUE(harmless(shown.err)) << shown.err;
    EXPECT_EQ(shown.exit_code, piped.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TerminalNames,
    ::testing::Values(
        Command{"ListFiles",
                {"l", "data1.hdr"},
                {DIRECTORY.raw + "\\" + TITLE.raw, LINES.raw, CSI_BYTE.raw, CSI_UTF8.raw,
                 NOT_UTF8.raw, CAFE, UP.raw + "\\" + BLINK.raw}},
        Command{"ListFilesUnderGroups", {"l", "-o", "-f", "data1.hdr"}, {GROUP.raw + "\\"}},
        Command{"ListGroups", {"g", "-v", "data1.hdr"}, {GROUP.raw, DESTINATION.raw}},
        Command{"ListComponents",
                {"c", "-v", "data1.hdr"},
                {COMPONENT.raw, DESCRIPTION.raw, GROUP.raw}},
        Command{"ListSetupTypes", {"t", "-v", "data1.hdr"}, {SETUP_TYPE.raw, COMPONENT.raw}},
        Command{"Extract",
                {"x", "data1.hdr"},
                {DIRECTORY.raw + "/" + TITLE.raw, LINES.raw,
                 "WARNING: unsafe path skipped: " + UP_NATIVE.raw + "/" + BLINK.raw}},
        Command{"ExtractFlat", {"e", "data1.hdr", "*"}, {TITLE.raw, NOT_UTF8.raw}},
        Command{"Check", {"i", "-v", "data1.hdr", "*"}, {DIRECTORY.raw + "\\" + TITLE.raw}},
        Command{"Delete", {"d", "data1.hdr", "*"}, {DIRECTORY.raw + "\\" + TITLE.raw}},
        Command{"Zero", {"z", "data1.hdr", "*"}, {LINES.raw}},
        Command{"Replace", {"r", "data1.hdr", "*", "in/"}, {"in/" + TITLE.raw}, true},
        Command{"Add", {"a", "-g0", "data1.hdr", "in/*"}, {"in/" + LINES.raw}, true}),
    [](const ::testing::TestParamInfo<Command>& info) { return info.param.what; });

// Only the streams that are terminals escape: with standard output on a terminal and
// standard error into a pipe, the listing's lines are escaped and a warning keeps its bytes,
// and the other way round.
TEST(TerminalNamesEachStream, IsDecidedForItself) {
    TempDir dir;
    write_set(hostile_set(), dir.path());
    const std::vector<std::string> words = {"x", "data1.hdr"};
    const ToolResult piped = run_tool(words, dir.path());
    const ToolResult out_shown = run_tool_on_terminal(words, dir.path(), {.out = true});
    EXPECT_EQ(out_shown.out, escaped_in(piped.out));
    EXPECT_EQ(out_shown.err, piped.err);
    const ToolResult err_shown = run_tool_on_terminal(words, dir.path(), {.err = true});
    EXPECT_EQ(err_shown.out, piped.out);
    EXPECT_EQ(err_shown.err, escaped_in(piped.err));
    EXPECT_NE(piped.err.find(UP_NATIVE.raw), std::string::npos);
    EXPECT_EQ(piped.exit_code, 1);
}

// With a code page the names are decoded first: what is a control character or not UTF-8 is
// said of the text the code page read. In CP1252 the byte 0x9B is "›" and C2 "Â", characters
// of their own; CP932 keeps 0xFD, which begins no character, and 0x9B before a byte that
// cannot end it, as they are, and shows them escaped; in UTF-8 U+009B is escaped and "é"
// shown as it is.
TEST(TerminalNamesWithCodePage, EscapeTheTextTheCodePageRead) {
    TempDir dir;
    SetSpec set;
    set.files = {text_file("csi\x9B"
                           "1.txt",
                           "a", Storage::plain),
                 text_file("kept\xFD\x1B.txt", "b", Storage::plain),
                 text_file(CSI_UTF8.raw, "c", Storage::plain),
                 text_file(CAFE, "d", Storage::plain)};
    set.groups = {{.name = "Group", .first_file = 0, .last_file = 3}};
    write_set(set, dir.path());
    struct Case {
        std::string code_page;
        std::vector<std::string> names;  // as the terminal shows them
    };
    const std::vector<Case> cases = {
        {"-c1252",
         {"csi\xE2\x80\xBA"
          "1.txt",
          "kept\xC3\xBD\\x1B.txt",
          "u\xC3\x82\xE2\x80\xBA"
          "1A.txt",
          "caf\xC3\x83\xC2\xA9.txt"}},
        {"-c932",
         {"csi\\x9B1.txt", "kept\\xFD\\x1B.txt", "u\xEF\xBE\x82\\x9B1A.txt",
          "caf\xEF\xBE\x83\xEF\xBD\xA9.txt"}},
        {"-c65001", {"csi\\x9B1.txt", "kept\\xFD\\x1B.txt", CSI_UTF8.escaped, CAFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        const ToolResult shown = run_tool_on_terminal({"i", "-v", c.code_page, "data1.hdr", "*"},
                                                      dir.path(), {.out = true, .err = true});
        std::string expected;
        for (const std::string& name : c.names) expected += name + ": OK\n";
        EXPECT_EQ(shown.out, expected);
        EXPECT_EQ(shown.exit_code, 0);
    }
}

}  // namespace
}  // namespace is6cab::testing
