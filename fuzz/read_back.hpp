#pragma once

// What the tool itself reads back from a set, for comparing a set before and after an edit:
// `i -v <cab> *` tells which files read back whole (size and digest right), and `x <cab> *`
// writes their bytes to a folder. A file is known by its disk path below that folder; the
// files whose disk path no other entry shares and that `i` found whole are the ones an edit
// must leave as they were, byte for byte where `x` wrote them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "captured_output.hpp"
#include "select/wildcard.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::fuzz {

using Words = std::vector<std::string>;
using RunCommand = std::function<int(const Words&)>;

struct ReadBackFile {
    std::string cabinet_path{};                        // as `i` prints it
    int listed = 0;                                    // entries of `i` that lead to this disk path
    bool whole = false;                                // the last of them read back whole
    std::optional<std::vector<std::uint8_t>> bytes{};  // what `x` wrote there
};

struct ReadBack {
    int check_code = 0;
    int extract_code = 0;                         // of `x`, which may stop before the end
    std::map<std::string, ReadBackFile> files{};  // by disk path below the output folder
    std::vector<std::string> order{};             // the disk paths in file table order
};

// Where `x` puts a cabinet path below its output folder: the parts between backslashes and
// slashes, without empty parts and ".". None for a path that would climb out ("..") or
// names no file.
inline std::optional<std::string> disk_key(std::string_view cabinet_path) {
    if (cabinet_path.empty() || cabinet_path.back() == '\\' || cabinet_path.back() == '/')
        return std::nullopt;
    std::string key;
    std::size_t start = 0;
    while (start <= cabinet_path.size()) {
        std::size_t end = cabinet_path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = cabinet_path.size();
        const std::string_view part = cabinet_path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!key.empty()) key += '/';
            key += part;
        }
        start = end + 1;
    }
    if (key.empty()) return std::nullopt;
    return key;
}

// One line of `i -v`: "<cabinet path>: <finding>".
inline void take_check_line(std::string_view line, ReadBack& read_back) {
    static constexpr std::string_view FINDINGS[] = {
        ": OK", ": can not be decompressed", ": size does not match", ": MD5 does not match"};
    for (const std::string_view finding : FINDINGS) {
        if (line.size() < finding.size() || !line.ends_with(finding)) continue;
        const std::string_view path = line.substr(0, line.size() - finding.size());
        const auto key = disk_key(path);
        if (!key) return;
        if (!read_back.files.contains(*key)) read_back.order.push_back(*key);
        ReadBackFile& file = read_back.files[*key];
        file.cabinet_path = path;
        ++file.listed;
        file.whole = finding == FINDINGS[0];
        return;
    }
}

// What `i -v` finds, without the bytes.
inline ReadBack check_listing(const RunCommand& run, const std::string& header,
                              const std::filesystem::path& capture) {
    ReadBack result;
    const std::string listing = captured_output(capture, [&] {
        result.check_code = run({"i", "-v", header, "*"});
    });
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        take_check_line(std::string_view(listing).substr(start, end - start), result);
        start = end + 1;
    }
    return result;
}

inline ReadBack read_back(const RunCommand& run, const std::string& header,
                          const std::filesystem::path& out, const std::filesystem::path& capture) {
    ReadBack result = check_listing(run, header, capture);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    result.extract_code = run({"x", header, "*", out.string() + "/"});
    for (auto& [key, file] : result.files) {
        const std::filesystem::path written = out / key;
        std::error_code error;
        if (file.listed == 1 && file.whole && std::filesystem::is_regular_file(written, error))
            file.bytes = is6cab::testing::read_file_bytes(written);
    }
    return result;
}

// The tool's own wildcard rule ('*' any run of characters, '?' any one, letters in any
// case): which files an edit chose is not what this target looks for faults in.
inline bool matches_mask(std::string_view text, std::string_view mask) {
    return is6cab::match_mask(text, std::string(mask));
}

// Whether a mask (matched against file names alone) may have chosen the file printed as
// `cabinet_path`. The name is not known for sure, as it may hold a backslash itself, so every
// tail of the path after a backslash is tried: this errs towards "chosen".
inline bool may_match(std::string_view cabinet_path, std::string_view mask) {
    if (matches_mask(cabinet_path, mask)) return true;
    for (std::size_t at = cabinet_path.find('\\'); at != std::string_view::npos;
         at = cabinet_path.find('\\', at + 1))
        if (matches_mask(cabinet_path.substr(at + 1), mask)) return true;
    return false;
}

}  // namespace is6cab::fuzz
