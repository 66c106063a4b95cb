// The manual page's DIAGNOSTICS section quotes every message the tool can print and names
// every exit code: the messages are read out of the sources that print them, so a message
// added or changed there without the page fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

const std::filesystem::path SOURCE_DIR = IS6CAB_SOURCE_DIR;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string collapse_blanks(const std::string& text) {
    std::string collapsed;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c));
        if (blank && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed += blank ? ' ' : c;
    }
    if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

// The DIAGNOSTICS section as its reader sees the words: the macro names at the starts of
// lines, the quotes around macro arguments and the font changes dropped, the escapes of the
// page's characters resolved, every run of white space one blank.
std::string diagnostics_section() {
    const std::string page = read_file_text(SOURCE_DIR / "doc/is6cab.1");
    const std::size_t start = page.find("\n.SH DIAGNOSTICS\n");
    if (start == std::string::npos) return "";
    const std::size_t end = page.find("\n.SH ", start + 1);
    std::string words;
    std::size_t line_start = start + 1;
    while (line_start < end) {
        std::size_t line_end = std::min(page.find('\n', line_start), end);
        std::string line = page.substr(line_start, line_end - line_start);
        if (line.starts_with(".")) {
            const std::size_t blank = line.find(' ');
            line = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        words += line + "\n";
        line_start = line_end + 1;
    }
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) words = replace_all(words, font, "");
    words = replace_all(words, "\"", "");
    words = replace_all(words, "\\(aq", "'");
    words = replace_all(words, "\\(dq", "\"");
    words = replace_all(words, "\\-", "-");
    words = replace_all(words, "\\%", "");
    words = replace_all(words, "\\&", "");
    words = replace_all(words, "\\~", " ");
    words = replace_all(words, "\\c", "");
    words = replace_all(words, "\\e", "\\");
    return collapse_blanks(words);
}

struct Literal {
    std::string text;   // as the program holds it, escapes resolved
    std::size_t start;  // where its opening quote stands in the source
};

// The string literals of a C++ source file, adjacent ones joined as the compiler joins them,
// with the code they stand in: the source with its comments and preprocessor lines blanked.
std::vector<Literal> string_literals(const std::string& source, std::string& code) {
    code = source;
    std::vector<Literal> literals;
    std::size_t joinable_from = std::string::npos;  // the end of the last literal
    std::size_t i = 0;
    auto blank_until = [&](std::size_t end) {
        for (; i < end && i < code.size(); ++i)
            if (code[i] != '\n') code[i] = ' ';
    };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '/' && source.compare(i, 2, "//") == 0) {
            blank_until(source.find('\n', i));
        } else if (c == '/' && source.compare(i, 2, "/*") == 0) {
            blank_until(source.find("*/", i) + 2);
        } else if (c == '#' && (i == 0 || source[i - 1] == '\n')) {
            blank_until(source.find('\n', i));
        } else if (c == '"' || c == '\'') {
            const std::size_t start = i;
            std::string text;
            for (++i; i < source.size() && source[i] != c; ++i) {
                if (source[i] != '\\') {
                    text += source[i];
                    continue;
                }
                const char escaped = source[++i];
                text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
            ++i;
            if (c == '\'') continue;
            const bool joins =
                joinable_from != std::string::npos &&
                std::all_of(
                    source.begin() + joinable_from, source.begin() + start,
                    [](char between) { return std::isspace(static_cast<unsigned char>(between)); });
            if (joins)
                literals.back().text += text;
            else
                literals.push_back({text, start});
            joinable_from = i;
        } else {
            ++i;
        }
    }
    return literals;
}

// The fixed parts of a message: what lies between its line ends and its printf conversions,
// trimmed; parts without a letter or a digit in them say nothing of their own.
std::vector<std::string> fixed_parts(const std::string& message) {
    static const std::regex BREAK(R"(\n|%[-0-9]*[a-z]+)");
    std::vector<std::string> parts;
    for (std::sregex_token_iterator part(message.begin(), message.end(), BREAK, -1), end;
         part != end; ++part) {
        const std::string text = collapse_blanks(*part);
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            parts.push_back(text);
    }
    return parts;
}

// The sources whose messages the page lists. In the reporters every literal is part of a
// message; elsewhere, the literal that opens the text written to standard error or the reason
// of a failed recovery.
struct MessageSource {
    const char* path;
    bool every_literal;
};

const MessageSource MESSAGE_SOURCES[] = {
    {"src/base/diagnostics.cpp", true},
    {"src/cli/command_line.cpp", false},
    {"src/cli/dispatch.cpp", false},
    {"src/cli/entry.cpp", false},
    {"src/edit/single_volume.cpp", false},
    {"src/extract/check.cpp", false},
    {"src/edit/transaction/recovery.cpp", false},
    {"src/edit/transaction/journal_file.cpp", false},
};

// What stands right before a literal that opens a message.
const std::regex MESSAGE_CALL(
    R"((\b(errf?|fputs|RecoveryFailure|cannot|left_to_finish)\(|\bfatal_unrecoverable_edit\(\s*\w+,)\s*$)");

// What writes to standard error, or fails a recovery with a reason.
const std::regex WRITES_MESSAGE(R"(\b(errf?|RecoveryFailure)\(|\bstderr\b|\bstd::cerr\b)");

// Sources that reach standard error and print no message: the writing itself and the setting
// of its buffer, the banner and usage text, the headings and totals of the listings, the
// names d prints as it goes.
const char* const NO_MESSAGES[] = {
    "src/base/console.cpp",
    "src/cli/main.cpp",
    "src/cli/usage.cpp",
    "src/listing/file_listing.cpp",
    "src/listing/file_group_listing.cpp",
    "src/edit/delete_files.cpp",
};

std::string relative_name(const std::filesystem::path& path) {
    return path.lexically_relative(SOURCE_DIR).generic_string();
}

TEST(DiagnosticsPage, QuotesEveryMessage) {
    const std::string section = diagnostics_section();
    ASSERT_FALSE(section.empty()) << "doc/is6cab.1 has no DIAGNOSTICS section";
    for (const MessageSource& source : MESSAGE_SOURCES) {
        std::string code;
        const std::vector<Literal> literals =
            string_literals(read_file_text(SOURCE_DIR / source.path), code);
        std::size_t parts = 0;
        for (const Literal& literal : literals) {
            const std::size_t before = std::min<std::size_t>(literal.start, 80);
            if (!source.every_literal &&
                !std::regex_search(code.substr(literal.start - before, before), MESSAGE_CALL))
                continue;
            for (const std::string& part : fixed_parts(literal.text)) {
                ++parts;
                EXPECT_NE(section.find(part), std::string::npos)
                    << source.path << ": \"" << part << "\" is not in DIAGNOSTICS";
            }
        }
        EXPECT_GT(parts, 0U) << source.path << " prints no message that the test finds";
    }
}

TEST(DiagnosticsPage, KnowsEverySourceThatPrintsMessages) {
    std::vector<std::string> known(std::begin(NO_MESSAGES), std::end(NO_MESSAGES));
    for (const MessageSource& source : MESSAGE_SOURCES) known.push_back(source.path);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SOURCE_DIR / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string name = relative_name(entry.path());
        if (std::ranges::find(known, name) != known.end()) continue;
        std::string code;
        string_literals(read_file_text(entry.path()), code);
        EXPECT_FALSE(std::regex_search(code, WRITES_MESSAGE))
            << name << " writes to standard error: list it among the sources of messages";
    }
}

TEST(DiagnosticsPage, NamesEveryExitCode) {
    const std::string section = diagnostics_section();
    const std::string header = read_file_text(SOURCE_DIR / "src/base/diagnostics.hpp");
    static const std::regex EXIT_CODE(R"(constexpr int (EXIT_\w+) = (\d+);)");
    std::size_t codes = 0;
    for (std::sregex_iterator found(header.begin(), header.end(), EXIT_CODE), end; found != end;
         ++found, ++codes) {
        const std::regex named("[Ee]xit code " + (*found)[2].str() + "\\b");
        EXPECT_TRUE(std::regex_search(section, named)) << (*found)[1] << " = " << (*found)[2];
    }
    EXPECT_GT(codes, 10U);
}

}  // namespace
}  // namespace is6cab::testing
