// fuzz_unpack <input> <dir>: writes the cabinet set that one fuzz input holds (framed as
// fuzz/framing.hpp says) into <dir> as data1.hdr, data1.cab, data2.cab and data3.cab, so that
// a finding's command can be run again with the real binary.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "framing.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_unpack <input> <dir>\n");
        return 100;
    }
    const char* const names[is6cab::fuzz::MAX_PARTS] = {"data1.hdr", "data1.cab", "data2.cab",
                                                        "data3.cab"};
    try {
        const std::vector<std::uint8_t> input = is6cab::testing::read_file_bytes(argv[1]);
        const auto parts = is6cab::fuzz::split_parts(input);
        std::filesystem::create_directories(argv[2]);
        for (std::size_t i = 0; i < parts.size(); ++i)
            is6cab::testing::write_file_bytes(std::filesystem::path(argv[2]) / names[i],
                                              {parts[i].begin(), parts[i].end()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_unpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
