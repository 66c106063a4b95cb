// The commands that README.md and the manual page show, run as written: each through the shell,
// in a fresh directory holding the sample set that scripts/sample.sh makes, with `is6cab` the
// real binary. The table below is the one place that says what each must do, and the documents
// may show no command that the table lacks. Each example block of the manual page also runs
// line by line on one fresh sample set, as a reader would type it, with the lines that make the
// disk files its commands read.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "builder/sample_set.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

struct Example {
    std::string command;  // as the documents show it, after the prompt
    int exit_code;
    // A line of standard output or standard error that is this text, or ends with a blank and
    // this text (the path at the end of an `l` line, say).
    std::string line;
    // Disk files made beside the set before the run, for the commands that read them.
    std::vector<std::string> disk_files{};
};

const std::vector<Example> EXAMPLES = {
    {"is6cab l data1.hdr", 0, "bin\\plugins\\spell.dll"},
    {"is6cab l data1.hdr '*.txt'", 0, "docs\\manual.txt"},
    {"is6cab l -d data1.hdr 'bin/*'", 0, "bin\\plugins\\export.dll"},
    {"is6cab l -g'Help Files' data1.hdr", 0, "3 file(s) total"},
    {"is6cab g -v data1.hdr", 0, "<TARGETDIR>\\bin\\plugins"},
    {"is6cab c data1.hdr", 0, "Spell checking and export"},
    {"is6cab t -v data1.hdr", 0, "Everything"},
    {"is6cab t -j data1.hdr", 0,
     "{\"index\":2,\"name\":\"Custom\",\"display_name\":\"C&ustom\",\"description\":"
     "\"Choose\",\"component_count\":0,\"components\":[]}"},
    {"is6cab x -j data1.hdr readme.txt out/", 0,
     "{\"index\":0,\"path\":\"readme.txt\",\"disk_path\":\"out/readme.txt\","
     "\"bytes_written\":46,\"expanded_size\":46,\"outcome\":\"written\",\"md5_checked\":true}"},
    {"is6cab z -j -o data1.hdr 7", 0,
     "{\"action\":\"zeroed\",\"index\":7,\"path\":\"docs\\\\changes.txt\","
     "\"expanded_size\":0,\"compressed_size\":0,\"compressed\":false}"},
    {"is6cab e data1.hdr '*.dll' dlls/", 0, "dlls/export.dll"},
    {"is6cab e data1.hdr 6 manual.txt", 0, "manual.txt"},
    {"is6cab x data1.hdr '*' all/", 0, "all/bin/plugins/spell.dll"},
    {"is6cab i -v data1.hdr '*'", 0, "readme.txt: OK"},
    {"is6cab r data1.hdr '*.dll' dlls/",
     0,
     "dlls/spell.dll",
     {"dlls/spell.dll", "dlls/export.dll"}},
    {"is6cab d -d data1.hdr 'docs/*.txt'", 0, "docs\\manual.txt"},
    {"is6cab z data1.hdr 5", 0, "docs\\license.txt"},
    {"is6cab e data1.hdr app.cfg new/", 0, "new/app.cfg"},
    {"is6cab r data1.hdr app.cfg new/", 0, "new/app.cfg", {"new/app.cfg"}},
    {"is6cab d data1.hdr changes.txt", 0, "docs\\changes.txt"},
    {"is6cab z data1.hdr '*.dll'", 0, "bin\\plugins\\spell.dll"},
    {"is6cab l -o data1.hdr", 0, "docs\\license.txt"},
    {"is6cab x -f data1.hdr '*' groups/", 0, "groups/Program Files/bin/app.exe"},
    {"is6cab x -f data1.hdr '[TARGETDIR]/*' target/", 0, "target/[TARGETDIR]/readme.txt"},
    {"is6cab e -f data1.hdr 'Help Files/*.txt' help/", 0, "help/Help Files/manual.txt"},
    {"is6cab l data1.hdr '*.doc'", 0, "No files matched the criteria, duh !"},
    {"is6cab l data1.hdr 12", 12, "Invalid file index specified"},
    {"is6cab l -o 'in/QUELB/data1.hdr' '*' in/ data1.hdr", 0, "docs\\changes.txt"},
    // The sample is single-volume already: volume 2's last file is the table's last.
    {"is6cab s data1.hdr", 11,
     "Already a single-volume cab (data1.cab contains only engine files)"},
    {"is6cab a -g'Program Files' data1.hdr 'bin/*.dll'", 0, "bin/new.dll", {"bin/new.dll"}},
    {"is6cab a -f -r data1.hdr '[TARGETDIR]/docs' docs/", 0, "docs/guide.txt", {"docs/guide.txt"}},
    {"is6cab a -g'Help Files' data1.hdr docs notes.txt", 0, "notes.txt", {"notes.txt"}},
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool has_line(const std::string& output, const std::string& text) {
    for (const std::string& line : lines_of(output))
        if (line == text || (line.size() > text.size() && line.ends_with(" " + text))) return true;
    return false;
}

std::string trim_end(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// A shown command line: "$ is6cab ..." less the prompt and a trailing "# comment".
std::string command_of(const std::string& line) {
    std::string command = line.substr(2);
    std::size_t comment = command.find(" #");
    if (comment != std::string::npos) command.erase(comment);
    return trim_end(command);
}

bool is_prompted_command(const std::string& line) {
    return line.starts_with("$ is6cab ");
}

// README: the "$ is6cab" lines of its code blocks, and the code spans that begin with "is6cab ".
std::vector<std::string> readme_commands(const std::string& readme) {
    std::vector<std::string> commands;
    bool in_block = false;
    for (const std::string& line : lines_of(readme)) {
        if (line.starts_with("```")) {
            in_block = !in_block;
        } else if (in_block) {
            if (is_prompted_command(line)) commands.push_back(command_of(line));
        } else {
            std::size_t open = line.find('`');
            while (open != std::string::npos) {
                std::size_t close = line.find('`', open + 1);
                if (close == std::string::npos) break;
                std::string span = line.substr(open + 1, close - open - 1);
                if (span.starts_with("is6cab ")) commands.push_back(span);
                open = line.find('`', close + 1);
            }
        }
    }
    return commands;
}

// The manual page: the "$ " lines of each .EX block (less the prompt and a comment), with the
// roff escapes that make them render as typed (\- \(aq \(dq \e) taken back. A bare - or '
// would render as a hyphen or a typographic quote, which a shell does not take: such a line
// comes back in `unrendered`.
struct ManExamples {
    std::vector<std::vector<std::string>> blocks;  // the blocks that show a command line
    std::vector<std::string> unrendered;
};

ManExamples man_examples(const std::string& page) {
    ManExamples found;
    std::vector<std::string> block;
    bool in_example = false;
    for (const std::string& line : lines_of(page)) {
        if (line == ".EX") in_example = true;
        if (line == ".EE") {
            in_example = false;
            if (!block.empty()) found.blocks.push_back(block);
            block.clear();
        }
        if (!in_example || !line.starts_with("$ ")) continue;
        std::string typed;
        bool as_typed = true;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '-' || line[i] == '\'') as_typed = false;
            if (line[i] != '\\') {
                typed += line[i];
            } else if (line.compare(i, 2, "\\-") == 0) {
                typed += '-', i += 1;
            } else if (line.compare(i, 2, "\\e") == 0) {
                typed += '\\', i += 1;
            } else if (line.compare(i, 4, "\\(aq") == 0) {
                typed += '\'', i += 3;
            } else if (line.compare(i, 4, "\\(dq") == 0) {
                typed += '"', i += 3;
            } else {
                as_typed = false;
                typed += line[i];
            }
        }
        if (as_typed)
            block.push_back(command_of(typed));
        else
            found.unrendered.push_back(line);
    }
    return found;
}

// The is6cab commands of the manual page's examples.
std::vector<std::string> man_commands(const ManExamples& examples) {
    std::vector<std::string> commands;
    for (const std::vector<std::string>& block : examples.blocks)
        for (const std::string& line : block)
            if (line.starts_with("is6cab ")) commands.push_back(line);
    return commands;
}

std::string source_file(const std::string& name) {
    return read_file_text(std::filesystem::path(IS6CAB_SOURCE_DIR) / name);
}

const Example* row_of(const std::string& command) {
    auto found = std::find_if(EXAMPLES.begin(), EXAMPLES.end(),
                              [&](const Example& e) { return e.command == command; });
    return found == EXAMPLES.end() ? nullptr : &*found;
}

bool in_table(const std::string& command) {
    return row_of(command) != nullptr;
}

// The shell reads the line as a user's shell would; `is6cab` is the binary under test.
ToolResult run_shown(const std::string& line, const std::filesystem::path& dir) {
    return run_program("/bin/sh", {"-c", "is6cab() { \"$0\" \"$@\"; }\n" + line, IS6CAB_BINARY},
                       dir);
}

void expect_as_in_row(const Example& example, const ToolResult& result) {
    EXPECT_EQ(result.exit_code, example.exit_code);
    EXPECT_TRUE(has_line(result.out, example.line) || has_line(result.err, example.line))
        << "no line \"" << example.line << "\" in\n--- stdout\n"
        << result.out << "--- stderr\n"
        << result.err;
}

TEST(DocumentExamples, EachWorksAsWrittenOnTheSampleSet) {
    for (const Example& example : EXAMPLES) {
        SCOPED_TRACE(example.command);
        TempDir dir;
        write_set(sample_set(), dir.path());
        for (const std::string& file : example.disk_files) {
            std::filesystem::create_directories((dir / file).parent_path());
            write_file_bytes(dir / file, text_bytes("new contents of " + file + "\r\n"));
        }
        expect_as_in_row(example, run_shown(example.command, dir.path()));
    }
}

// The manual page says that each of its example blocks runs in order on the sample set: the
// lines that prepare disk files succeed, and each command does what its row says.
TEST(DocumentExamples, EachBlockOfTheManualPageWorksInOrder) {
    ManExamples examples = man_examples(source_file("doc/is6cab.1"));
    EXPECT_GE(examples.blocks.size(), 5u);
    for (const std::vector<std::string>& block : examples.blocks) {
        TempDir dir;
        write_set(sample_set(), dir.path());
        for (const std::string& line : block) {
            SCOPED_TRACE(line);
            ToolResult result = run_shown(line, dir.path());
            if (const Example* example = row_of(line)) {
                expect_as_in_row(*example, result);
            } else if (!line.starts_with("is6cab ")) {
                EXPECT_EQ(result.exit_code, 0) << result.err;
            }
        }
    }
}

TEST(DocumentExamples, EveryCommandOfTheReadmeIsInTheTable) {
    std::vector<std::string> commands = readme_commands(source_file("README.md"));
    EXPECT_GE(commands.size(), 10u);
    for (const std::string& command : commands)
        EXPECT_TRUE(in_table(command)) << "README shows a command the table lacks: " << command;
}

TEST(DocumentExamples, EveryReadCommandOfTheManualPageIsInTheTable) {
    ManExamples found = man_examples(source_file("doc/is6cab.1"));
    std::vector<std::string> commands = man_commands(found);
    EXPECT_GE(commands.size(), 10u);
    for (const std::string& line : found.unrendered)
        ADD_FAILURE() << "an example that would not render as typed (write \\- \\(aq \\(dq \\e): "
                      << line;
    for (const std::string& command : commands) {
        EXPECT_TRUE(in_table(command))
            << "the manual page shows a command the table lacks: " << command;
    }
}

TEST(DocumentExamples, EveryRowIsShownInADocument) {
    std::vector<std::string> shown = readme_commands(source_file("README.md"));
    std::vector<std::string> in_man = man_commands(man_examples(source_file("doc/is6cab.1")));
    shown.insert(shown.end(), in_man.begin(), in_man.end());
    std::set<std::string> shown_set(shown.begin(), shown.end());
    for (const Example& example : EXAMPLES)
        EXPECT_TRUE(shown_set.count(example.command))
            << "a row that no document shows: " << example.command;
}

// The finders themselves, on small documents: a prompted line with a comment, a code span, a
// usage line that is no command, the roff escapes, and the blocks of the manual page with their
// lines that prepare.
TEST(DocumentExamples, FindersTakeWhatADocumentShowsAsACommand) {
    std::string readme =
        "Run `is6cab g data1.hdr` or `scripts/sample.sh`.\n"
        "```\n"
        "is6cab <cmd> [-opts] <cab>\n"
        "$ is6cab l data1.hdr '*.txt'   # the text files\n"
        "```\n";
    EXPECT_EQ(readme_commands(readme),
              (std::vector<std::string>{"is6cab g data1.hdr", "is6cab l data1.hdr '*.txt'"}));

    std::string page =
        ".B is6cab l\n"
        ".EX\n"
        "$ is6cab l \\-g\\(aqHelp Files\\(aq data1.hdr \\(aqbin\\e*\\(aq\n"
        "$ is6cab l -d data1.hdr 'bin/*'\n"
        ".EE\n"
        "$ is6cab g data1.hdr\n"
        ".EX\n"
        "Recovered an interrupted edit of data1.hdr (rolled back)\n"
        ".EE\n"
        ".EX\n"
        "$ echo \\(aqnew\\(aq >new.dll   # to add\n"
        "$ is6cab a \\-g1 data1.hdr new.dll\n"
        ".EE\n";
    ManExamples found = man_examples(page);
    EXPECT_EQ(found.blocks, (std::vector<std::vector<std::string>>{
                                {"is6cab l -g'Help Files' data1.hdr 'bin\\*'"},
                                {"echo 'new' >new.dll", "is6cab a -g1 data1.hdr new.dll"}}));
    EXPECT_EQ(man_commands(found),
              (std::vector<std::string>{"is6cab l -g'Help Files' data1.hdr 'bin\\*'",
                                        "is6cab a -g1 data1.hdr new.dll"}));
    EXPECT_EQ(found.unrendered, (std::vector<std::string>{"$ is6cab l -d data1.hdr 'bin/*'"}));
}

}  // namespace
}  // namespace is6cab::testing
