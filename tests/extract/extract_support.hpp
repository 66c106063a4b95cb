#pragma once

// What the extraction tests share: the banner the tool prints first, a look at what a run
// left on disk, and the modes and times of the files it wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "support/banner.hpp"
#include "support/json_reader.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {

inline const std::string BANNER_QUIET = version_lines();
inline const std::string BANNER =
    "is6cab: cabinet utility for InstallShield 6.x cabinets\n" + BANNER_QUIET;

inline const std::string SIZE_WARNING = " WARNING: file size does not match File Descriptor in cab";
inline const std::string CATCH_ALL =
    "\nAn exception occured\nThis might be a new version of InstallShield unsupported at this "
    "moment\n";

// 2002-02-01 12:00:00, the builder's default date and time.
inline constexpr std::int64_t DEFAULT_SECONDS = 1012564800;

// Every regular file below `root`, relative to it, in native form.
inline std::set<std::string> files_below(const std::filesystem::path& root) {
    std::set<std::string> found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_regular_file())
            found.insert(std::filesystem::relative(item.path(), root).generic_string());
    }
    return found;
}

// A command run with and without -j, each on its own copy of the files: `text_root` and
// `json_root` (run in their `work` folder, "" for the root itself).
struct JsonAndText {
    ToolResult text, json;
    std::vector<JsonValue> objects;  // the lines of the run with -j
};

// Runs `words` both ways and checks (gtest expectations) that they give the same standard
// error, exit code and files below the roots, byte for byte.
inline JsonAndText run_with_and_without_json(const std::vector<std::string>& words,
                                             const std::filesystem::path& text_root,
                                             const std::filesystem::path& json_root,
                                             const std::filesystem::path& work = {}) {
    std::vector<std::string> with_json = words;
    with_json.insert(with_json.begin() + 1, "-j");
    JsonAndText runs;
    runs.text = run_tool(words, text_root / work);
    runs.json = run_tool(with_json, json_root / work);
    EXPECT_EQ(runs.json.err, runs.text.err);
    EXPECT_EQ(runs.json.exit_code, runs.text.exit_code);
    EXPECT_EQ(files_below(json_root), files_below(text_root));
    for (const std::string& name : files_below(text_root))
        EXPECT_EQ(read_file_bytes(json_root / name), read_file_bytes(text_root / name)) << name;
    runs.objects = parse_json_lines(runs.json.out);
    return runs;
}

// The files a set made by write_set leaves in its directory.
inline std::set<std::string> set_files(const BuiltSet& built, const std::filesystem::path& root) {
    std::set<std::string> names{std::filesystem::relative(built.header, root).generic_string()};
    for (const auto& volume : built.volumes)
        names.insert(std::filesystem::relative(volume, root).generic_string());
    return names;
}

struct DiskState {
    mode_t mode = 0;  // permission bits
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    std::uint64_t size = 0;
};

#ifdef _WIN32
// The C runtime's stat: the read-only attribute shows as 0444 (0666 without it), times in
// whole seconds.
inline DiskState disk_state(const std::filesystem::path& path) {
    struct _stat64 info {};
    EXPECT_EQ(::_wstat64(path.c_str(), &info), 0) << path;
    return {static_cast<mode_t>(info.st_mode & 0777), info.st_mtime, info.st_atime,
            static_cast<std::uint64_t>(info.st_size)};
}

// Whether the read-only attribute fails to stop a write, as a permission bit does not stop
// root: so it is under Wine run by root, which keeps the attribute as permission bits. Asked
// of a file once.
inline bool running_as_root() {
    static const bool writes_anyway = [] {
        TempDir dir;
        const std::filesystem::path probe = dir / "read-only";
        write_file_bytes(probe, {});
        std::filesystem::permissions(probe, std::filesystem::perms::all,
                                     std::filesystem::perm_options::remove);
        std::filesystem::permissions(probe, std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::add);
        return static_cast<bool>(std::ofstream(probe, std::ios::app));
    }();
    return writes_anyway;
}
#else
inline DiskState disk_state(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_mode & 07777, info.st_mtim.tv_sec, info.st_atim.tv_sec,
            static_cast<std::uint64_t>(info.st_size)};
}

inline bool running_as_root() {
    return ::geteuid() == 0;
}
#endif

}  // namespace is6cab::testing
