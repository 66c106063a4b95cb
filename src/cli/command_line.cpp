/*
 * Splits the raw words into a command letter, options, a cabinet path and operands.
 * parse_command_line goes left to right once, storing each option in run.options as it is met, so
 * a later -g or -c replaces an earlier one. redirect_of works apart from that on raw word
 * positions, and run_program calls it before the parse, so option words count towards its
 * positions.
 */
#include "cli/command_line.hpp"

#include <cctype>
#include <optional>
#include <string>

#include "base/console.hpp"
#include "cli/group_value.hpp"
#include "cli/usage.hpp"
#include "platform/code_page.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

char lower(char c) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // may be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The code page of -c, when the value is one this build converts.
std::optional<std::uint32_t> code_page_value(const std::string& value) {
    // At most five digits, so std::stoul can neither throw nor exceed 32 bits.
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != value.npos)
        return std::nullopt;
    const auto number = static_cast<std::uint32_t>(std::stoul(value));
    if (!CodePage::open(number)) return std::nullopt;
    return number;
}

// Applies one option word; false for an unknown option.
bool apply_option(Options& options, const std::string& word) {
    if (word.size() < 2) return false;
    // Only the letter after the dash decides, in either case; except for -g, whatever follows it
    // is ignored.
    switch (lower(word[1])) {
        case 'd':
            options.include_dirs = true;
            return true;
        case 'f':
            options.groups_as_dirs = true;
            return true;
        case 'j':
            options.json = true;
            return true;
        case 'o':
            options.supplementary_output = false;
            return true;
        case 'r':
            options.recurse = true;
            return true;
        case 'v':
            options.verbose = true;
            return true;
        case 'g': {
            std::string value = word.substr(2);
            // "-g3" gives index 3 and "-g3a" the name "3a"; a bare "-g" parses as 0, so it means
            // index 0.
            if (auto number = parse_group_value(value))
                options.file_group = {FileGroupOption::Kind::index, *number, {}};
            else
                options.file_group = {FileGroupOption::Kind::name, 0, value};
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::optional<Redirect> redirect_of(const std::vector<std::string>& words) {
    // words[0] is the program path; words 5 and 6 are counted after it.
    if (words.size() < 7) return std::nullopt;
    return Redirect{to_internal_path(words[5]) + "QUELB\\data1.hdr", to_internal_path(words[6])};
}

CommandWords parse_command_line(Run& run, const std::vector<std::string>& words) {
    CommandWords command;
    // An empty word becomes '\0', which matches no command in the dispatch table.
    command.letter = words.at(1).empty() ? '\0' : lower(words[1][0]);
    std::size_t i = 2;
    // The first word that is empty or has no leading dash ends the options; later dash words are
    // operands.
    for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
        if (words[i].size() >= 2 && lower(words[i][1]) == 'c') {
            const std::string value = words[i].substr(2);
            const std::optional<std::uint32_t> page = code_page_value(value);
            if (!page) {
                print_banner(run.options);
                err("\nUnsupported code page " + (value.empty() ? "(none given)" : value) + "\n");
                print_usage(run);
            }
            // Reached only with a value, since print_usage ends the run.
            run.options.code_page = *page;
        } else if (!apply_option(run.options, words[i])) {
            print_banner(run.options);
            err("\nUnknown option specified\n");
            print_usage(run);
        }
    }
    if (i == words.size()) {
        print_banner(run.options);
        err("\nNo cab file specified\n");
        print_usage(run);
    }
    command.cabinet_path = to_internal_path(words[i]);
    for (++i; i < words.size(); ++i) command.operands.push_back(to_internal_path(words[i]));
    return command;
}

}  // namespace is6cab
