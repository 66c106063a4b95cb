// scripts/setup.sh asks for what its task needs: the sample the packages that build the tool,
// the tests those and their own, fuzzing all of them and clang. It runs here on a PATH of
// stand-ins for the commands it looks for, with `id` saying root and an `apt-get` that notes
// what it is asked to do, so the machine's own packages play no part.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

struct SetupCase {
    std::string task;
    // Commands left off the PATH and headers the compiler does not find.
    std::vector<std::string> absent;
    // What apt-get is asked to install; empty when it must not be called at all.
    std::string installed;
};

const std::vector<SetupCase> CASES = {
    {"sample", {}, ""},
    {"sample", {"clang++", "clang-format", "groff", "strace", "gtest/gtest.h"}, ""},
    {"sample", {"ninja", "libdeflate.h"}, "ninja-build libdeflate-dev"},
    {"sample", {"g++"}, "g++ zlib1g-dev libdeflate-dev"},
    {"test", {"clang++"}, ""},
    {"test", {"cmake", "gtest/gtest.h", "strace"}, "cmake libgtest-dev strace"},
    {"fuzz", {"pkg-config", "groff", "clang++"}, "pkg-config groff-base clang"},
};

const std::vector<std::string> COMMANDS = {"g++",          "cmake", "ninja",  "pkg-config",
                                           "clang-format", "groff", "strace", "clang++"};

void write_script(const std::filesystem::path& path, const std::string& text) {
    write_file_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

bool is_absent(const SetupCase& c, const std::string& name) {
    return std::find(c.absent.begin(), c.absent.end(), name) != c.absent.end();
}

// Fuzzing's runtime library is looked for on this machine's disk: it may be asked for too.
std::string without_runtime(std::string text) {
    const std::string runtime = " libclang-rt-dev";
    const std::size_t found = text.find(runtime);
    if (found != std::string::npos) text.erase(found, runtime.size());
    return text;
}

// Runs the script for the case in `dir`; returns its result, with what apt-get was asked in
// `calls`.
ToolResult run_setup(const SetupCase& c, const std::filesystem::path& dir, std::string& calls) {
    const std::filesystem::path bin = dir / "bin";
    const std::filesystem::path log = dir / "apt-get.log";
    std::filesystem::create_directories(bin);
    for (const std::string& command : COMMANDS) {
        if (is_absent(c, command) || command == "g++") continue;
        write_script(bin / command, "#!/bin/sh\nexit 0\n");
    }
    if (!is_absent(c, "g++")) {
        // The header checks preprocess one #include line: it fails for an absent header.
        std::string patterns = " -e '^$'";
        for (const std::string& name : c.absent)
            if (name.ends_with(".h")) patterns += " -e '<" + name + ">'";
        write_script(bin / "g++", "#!/bin/sh\nexec /bin/grep -qv" + patterns + "\n");
    }
    write_script(bin / "id", "#!/bin/sh\necho 0\n");
    write_script(bin / "apt-get", "#!/bin/sh\necho \"$*\" >>'" + log.string() + "'\n");
    std::filesystem::create_symlink("/usr/bin/env", bin / "env");

    const std::string script = std::string(IS6CAB_SOURCE_DIR) + "/scripts/setup.sh";
    ToolResult result =
        run_program("/usr/bin/env", {"PATH=" + bin.string(), "/bin/bash", script, c.task}, dir);
    calls = std::filesystem::exists(log) ? read_file_text(log) : "";
    return result;
}

TEST(SetupScript, AsksForWhatItsTaskNeeds) {
    for (const SetupCase& c : CASES) {
        std::string absent;
        for (const std::string& name : c.absent) absent += " " + name;
        SCOPED_TRACE(c.task + " without" + absent);
        TempDir dir;
        std::string calls;
        ToolResult result = run_setup(c, dir.path(), calls);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        if (c.task == "fuzz") {
            calls = without_runtime(calls);
            result.out = without_runtime(result.out);
        }
        if (c.installed.empty()) {
            EXPECT_EQ(calls, "");
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_EQ(calls, "update -qq\ninstall -y -qq " + c.installed + "\n");
            EXPECT_EQ(result.out, "setup: installing " + c.installed + "\n");
        }
    }
}

TEST(SetupScript, NamesItsTasksForAnUnknownOne) {
    ToolResult result =
        run_program("/bin/bash", {std::string(IS6CAB_SOURCE_DIR) + "/scripts/setup.sh", "tests"},
                    std::filesystem::current_path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "usage: scripts/setup.sh [sample|test|fuzz]\n");
}

}  // namespace
}  // namespace is6cab::testing
