/*
 * Gives tests a scratch folder of their own and whole-file reading and writing. The constructor
 * makes the folder under a name not yet in use or throws, and the destructor opens up permissions
 * before removing the tree. The file helpers work in binary mode and throw when a file cannot be
 * opened.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace is6cab::testing {

#ifdef _WIN32
// No mkdtemp: a name of the process and a counter, made with a call that fails when it exists.
TempDir::TempDir() {
    // Shared by all threads of the process, so two folders made at once get different numbers.
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto candidate =
            base / ("is6cab-test-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++));
        std::error_code error;
        // False without an error means the name already exists; either way the next number is
        // tried.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "is6cab-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the real path.
    if (!::mkdtemp(pattern.data())) {
        // errno is copied first, before building the message can change it.
        const std::error_code error(errno, std::generic_category());
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                                 error.message());
    }
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Extracted read-only files and directories must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder is reached before its contents, so it gets its owner bits before the iterator
        // steps into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open: the stream is then already in a failed state and write does
    // nothing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file_text(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace is6cab::testing
