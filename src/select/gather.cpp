#include "select/gather.hpp"

#include <cerrno>
#include <utility>

#include "base/diagnostics.hpp"
#include "cabset/names.hpp"
#include "cabset/set_files.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "select/directory.hpp"
#include "select/group_prefix.hpp"
#include "select/wildcard.hpp"

namespace is6cab {
namespace {

// A folder as a message names it: without the backslash that ends a directory part (a
// root keeps its own), the current directory as ".".
std::string folder_name(std::string path) {
    if (path.empty()) return ".";
    if (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
    return path;
}

// Where the walk starts, as the disk text names it.
struct WalkStart {
    std::string base;      // empty or ending with a backslash
    std::string relative;  // a directory below the base, whose name goes into the set with -r
    std::string mask;
};

struct Walk {
    const Options& options;
    const SetFiles& own_files;
    const std::string& cab_directory;
    GatheredFiles& gathered;
    bool& all_named;

    void directory(const std::string& base, const std::string& relative, const std::string& mask) {
        int error = 0;
        std::optional<std::vector<DirectoryEntry>> entries =
            list_directory(base + relative, &error);
        // Where no directory has the name there is nothing to gather; one that is there
        // but cannot be opened or read ends the run, rather than leave its files out unsaid.
        if (!entries) {
            if (error == ENOENT || error == ENOTDIR) return;
            fatal_open(to_native_path(folder_name(base + relative)));
        }
        sort_in_directory_order(*entries);
        const std::string disk_directory = relative.empty() ? base : base + relative + "\\";
        for (const DirectoryEntry& entry : *entries) {
            // A name that holds a backslash cannot be named through the program's paths: a
            // file the walk would take, or a folder it would walk into, is told and left out.
            if (entry.name.find('\\') != std::string::npos) {
                const bool wanted = entry.kind == DirectoryEntry::Kind::directory
                                        ? options.recurse
                                        : entry.kind == DirectoryEntry::Kind::file &&
                                              match_mask(entry.name, mask, options.code_page != 0);
                if (wanted) {
                    warn_backslash_skipped(to_native_path(disk_directory) + entry.name);
                    all_named = false;
                }
                continue;
            }
            if (entry.kind == DirectoryEntry::Kind::directory) {
                if (options.recurse)
                    directory(base, relative.empty() ? entry.name : relative + "\\" + entry.name,
                              mask);
            } else if (entry.kind == DirectoryEntry::Kind::file &&
                       match_mask(entry.name, mask, options.code_page != 0) &&
                       !own_files.contains(disk_directory + entry.name)) {
                gathered.push_back({disk_directory, in_set(relative), entry.name});
            }
        }
    }

    // The directory in the set of a file found in `relative`: below the cabinet path, the
    // directories walked into (with -r).
    std::string in_set(const std::string& relative) const {
        if (!options.recurse || relative.empty()) return cab_directory;
        if (cab_directory.empty()) return relative;
        return cab_directory + "\\" + relative;
    }
};

// The part of a text up to and including its last backslash (empty without one), and the
// part behind it.
std::pair<std::string, std::string> split_at_last_backslash(const std::string& text) {
    const std::size_t cut = text.rfind('\\') + 1;  // 0 without a backslash
    return {text.substr(0, cut), text.substr(cut)};
}

// Splits what is left of the disk text into the directory part (taken literally), the
// directory to walk into, and the mask.
WalkStart classify(std::string text) {
    if (text.find_first_of("*?") != std::string::npos) {
        auto [directory_part, mask] = split_at_last_backslash(text);
        return {std::move(directory_part), {}, std::move(mask)};
    }
    const bool ends_as_directory = text.empty() || text.back() == '\\';
    // Any other text is looked up on disk with '<' and '>' turned into '[' and ']', as group
    // directories are made, and goes on so, whether it names a directory or a file.
    if (!ends_as_directory) brackets_for_angles(text);
    if (ends_as_directory || is_directory(text)) {
        // A lone backslash is the root, which stays whole.
        if (text.size() > 1 && text.back() == '\\') text.pop_back();
        auto [directory_part, relative] = split_at_last_backslash(text);
        return {std::move(directory_part), std::move(relative), std::string(1, '*')};
    }
    // A file: only files of its name, in any letter case, match.
    auto [directory_part, name] = split_at_last_backslash(text);
    return {std::move(directory_part), {}, std::move(name)};
}

std::string without_trailing_backslash(std::string text) {
    if (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

}  // namespace

GatheredFiles gather_disk_files(Options& options, CabinetSet& set,
                                const std::optional<std::string>& cabinet_path,
                                const std::string& disk_text) {
    bool all_named = true;
    return gather_disk_files(options, set, cabinet_path, disk_text, all_named);
}

GatheredFiles gather_disk_files(Options& options, CabinetSet& set,
                                const std::optional<std::string>& cabinet_path,
                                const std::string& disk_text, bool& all_named) {
    std::string cab_directory;
    bool group_found = false;
    if (cabinet_path) {
        if (options.groups_as_dirs) {
            GroupPrefix prefix = split_group_prefix(*cabinet_path, set, options);
            group_found = prefix.group.has_value();
            cab_directory = prefix.rest.value_or("");
        } else {
            cab_directory = *cabinet_path;
        }
        cab_directory = without_trailing_backslash(std::move(cab_directory));
    }

    std::string group_directory;
    std::string text = disk_text;
    if (options.groups_as_dirs && !group_found) {
        GroupPrefix prefix = split_group_prefix(disk_text, set, options);
        if (prefix.group) {
            group_directory = *prefix.group + "\\";
            text = prefix.rest.value_or("");
        }
    }

    WalkStart start = classify(std::move(text));
    const SetFiles own_files(set);
    GatheredFiles gathered;
    Walk walk{options, own_files, cab_directory, gathered, all_named};
    walk.directory(group_directory + start.base, start.relative, start.mask);
    if (gathered.empty()) all_named ? fatal_no_match() : fatal_no_match_left_out();
    return gathered;
}

}  // namespace is6cab
