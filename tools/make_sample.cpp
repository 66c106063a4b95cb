// make_sample <dir>: writes the README's sample cabinet set (data1.hdr, data1.cab, data2.cab)
// into <dir>, for trying the tool by hand. It prints nothing on success.

#include <cstdio>
#include <exception>

#include "builder/sample_set.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample <dir>\n");
        return 100;
    }
    try {
        is6cab::testing::write_set(is6cab::testing::sample_set(), argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
