#pragma once

// What the benchmarks share: test data that compresses like real installations, timing of
// the real tool and of the bare loops it is measured against.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/processors.hpp"

namespace is6cab::bench {

// Ends the benchmark with a message naming the program.
[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

// A small fast generator, so 500 MB of data take a second, not a minute.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

inline std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n,
                           std::uint64_t h = 1469598103934665603) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

// Prose-like text from a fixed vocabulary: compresses about 3:1, like documentation.
inline std::vector<std::uint8_t> make_text(std::size_t n, Rng& rng) {
    static const char* const words[] = {
        "the",     "of",      "and",      "installation", "file",    "to",       "setup",
        "program", "a",       "in",       "directory",    "is",      "for",      "component",
        "you",     "with",    "must",     "be",           "version", "system",   "registry",
        "this",    "update",  "license",  "agreement",    "windows", "software", "copy",
        "may",     "not",     "user",     "data",         "by",      "on",       "or",
        "shall",   "product", "warranty", "support",      "click",   "next",     "button"};
    constexpr std::uint32_t count = sizeof(words) / sizeof(words[0]);
    std::vector<std::uint8_t> out;
    out.reserve(n + 16);
    std::size_t line = 0;
    while (out.size() < n) {
        const char* w = words[rng.below(count)];
        out.insert(out.end(), w, w + std::strlen(w));
        line += std::strlen(w) + 1;
        if (rng.below(97) == 0) out.insert(out.end(), {'.', ' ', '4', '2'});
        if (line > 72) {
            out.insert(out.end(), {'\r', '\n'});
            line = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(n);
    return out;
}

// Machine-code-like bytes: instruction templates with random registers, immediates and call
// offsets, some tables and padding. Compresses about 2:1, like real executables.
inline std::vector<std::uint8_t> make_code(std::size_t n, Rng& rng) {
    static const std::vector<std::vector<std::uint8_t>> templates = {
        {0x55},
        {0x8B, 0xEC},
        {0x83, 0xEC, 0x00},
        {0x8B, 0x45, 0x00},
        {0x89, 0x45, 0x00},
        {0xE8, 0x00, 0x00, 0x00, 0x00},
        {0x6A, 0x00},
        {0x68, 0x00, 0x00, 0x40, 0x00},
        {0x85, 0xC0},
        {0x74, 0x00},
        {0x75, 0x00},
        {0x33, 0xC0},
        {0x5D, 0xC3},
        {0xFF, 0x15, 0x00, 0x10, 0x40, 0x00},
        {0x8D, 0x4D, 0x00},
        {0x50},
        {0x51},
        {0xC7, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00}};
    const auto count = static_cast<std::uint32_t>(templates.size());
    std::vector<std::uint8_t> out;
    out.reserve(n + 64);
    while (out.size() < n) {
        const std::uint32_t pick = rng.below(100);
        if (pick < 2) {  // a table of addresses
            const std::uint32_t base = 0x401000 + rng.below(0x10000);
            for (int i = 0, k = 4 + static_cast<int>(rng.below(12)); i < k; ++i) {
                const std::uint32_t a = base + static_cast<std::uint32_t>(i) * 16 + rng.below(16);
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(a >> (8 * b)));
            }
        } else if (pick < 3) {  // alignment padding
            out.insert(out.end(), 1 + rng.below(15), 0xCC);
        } else {
            const auto& t = templates[rng.below(count)];
            const std::size_t at = out.size();
            out.insert(out.end(), t.begin(), t.end());
            // Noise: displacements, immediates and call targets differ from place to place.
            for (std::size_t i = 1; i < t.size(); ++i)
                if (t[i] == 0x00 && rng.below(3) != 0)
                    out[at + i] = static_cast<std::uint8_t>(rng.next());
        }
    }
    out.resize(n);
    return out;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Wall time, and CPU time (user + system), which a busy machine disturbs less.
struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
    void keep_best(const Timing& t) {
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
};

inline double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts the real tool in `dir` with `args` after the program path, its output streams going
// to files there, for a failure report; returns its process id.
inline pid_t start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int out = open("tool.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("tool.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(IS6CAB_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(IS6CAB_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the tool started by start_tool, `wall` seconds after its start; a tool that
// failed ends the benchmark.
inline Timing reap_tool(pid_t pid, const std::filesystem::path& dir, double wall) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) die("wait4 failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("the tool failed (status " + std::to_string(status) + "), see " +
            (dir / "tool.err").string());
    return {.wall = wall, .cpu = cpu_seconds(usage)};
}

// Waits until the tool started by start_tool at `t0` has ended, leaving it to be reaped
// (its /proc entry can still be read); the seconds it ran.
inline double wait_for_tool(pid_t pid, std::chrono::steady_clock::time_point t0) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) die("waitid failed");
    return seconds_since(t0);
}

// Runs the real tool in `dir` with `args` after the program path; its output streams go to
// files there, for a failure report.
inline Timing run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = start_tool(dir, args);
    // The wall time ends when the tool does, not when it is reaped.
    const double wall = wait_for_tool(pid, t0);
    return reap_tool(pid, dir, wall);
}

// The runs of the tool that follow may use `threads` threads for data; 0 leaves the tool its
// own choice (all processors).
inline void set_tool_threads(unsigned threads) {
    if (threads == 0)
        unsetenv(THREADS_VARIABLE);
    else
        setenv(THREADS_VARIABLE, std::to_string(threads).c_str(), 1);
}

// Wall and CPU time of work done inside this process.
inline Timing own_time(const std::function<void()>& work) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const double wall = seconds_since(t0);
    getrusage(RUSAGE_SELF, &after);
    return {.wall = wall, .cpu = cpu_seconds(after) - cpu_seconds(before)};
}

// `size` bytes of a file from `offset`; a short read ends the benchmark.
inline std::vector<std::uint8_t> read_range(const std::filesystem::path& path, std::uint64_t offset,
                                            std::uint64_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot open " + path.string());
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0) die("short read of " + path.string());
        done += static_cast<std::uint64_t>(got);
    }
    close(fd);
    return bytes;
}

inline void write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put <= 0) die("write failed");
        p += put;
        n -= static_cast<std::size_t>(put);
    }
}

// The command line of a benchmark: [MB] [directory] [--keep], in any order. `dir` is a fresh
// directory made under the directory given (default $TMPDIR or /tmp) for the work.
struct BenchArgs {
    std::uint64_t megabytes = 0;
    std::filesystem::path dir;
    bool keep = false;
};

inline BenchArgs parse_bench_args(int argc, char** argv, std::uint64_t default_megabytes) {
    BenchArgs args;
    args.megabytes = default_megabytes;
    std::filesystem::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep")
            args.keep = true;
        else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos)
            args.megabytes = std::max<std::uint64_t>(1, std::stoull(arg));
        else
            base = arg;
    }
    std::string pattern = (base / "is6cab-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) die("cannot make a directory under " + base.string());
    args.dir = pattern;
    return args;
}

}  // namespace is6cab::bench
