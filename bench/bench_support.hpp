#pragma once

// What the benchmarks share: test data that compresses like real installations, timing of
// the real tool and of the bare loops it is measured against.

#include <fcntl.h>
#include <sched.h>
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
#include <stdexcept>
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
};

// The timed runs of one side; what is kept is the median of them (wall and CPU each), which
// one lucky or one disturbed run moves less than the best or the mean.
class Samples {
  public:
    void add(const Timing& t) {
        wall_.push_back(t.wall);
        cpu_.push_back(t.cpu);
    }
    std::size_t count() const { return wall_.size(); }
    bool empty() const { return wall_.empty(); }
    Timing median() const { return {.wall = median_of(wall_), .cpu = median_of(cpu_)}; }

  private:
    static double median_of(std::vector<double> values) {
        if (values.empty()) return 1e300;
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
    }
    std::vector<double> wall_, cpu_;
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

// The thread count the tool's runs on all processors are given (0: its own choice), and the
// count it then uses.
inline unsigned tool_threads_for_all(unsigned asked) {
    set_tool_threads(asked);
    return data_thread_count();
}

// The share of the floor the tool reaches: floor time / tool time, 1.0 as fast as the floor.
inline double fraction_of_floor(double floor_seconds, double tool_seconds) {
    return floor_seconds / tool_seconds;
}

inline const char* goal_verdict(bool met) {
    return met ? "met" : "NOT met";
}

// One line of a table: the median wall and CPU time of a side, and its MB/s.
inline void print_side(const std::string& what, const Samples& samples, double megabytes) {
    const Timing t = samples.median();
    std::printf("  %-58s %8.3f s  cpu %8.3f s  %8.1f MB/s\n", what.c_str(), t.wall, t.cpu,
                megabytes / t.wall);
}

// The tool's fraction of a floor by wall time (by CPU time in brackets); with a goal above 0,
// whether the wall fraction reaches it.
inline void print_fraction(const std::string& what, const Samples& floor, const Samples& tool,
                           double goal) {
    const Timing fl = floor.median(), to = tool.median();
    const double by_wall = fraction_of_floor(fl.wall, to.wall);
    std::printf("    %-56s %6.2f  (cpu %5.2f)", what.c_str(), by_wall,
                fraction_of_floor(fl.cpu, to.cpu));
    if (goal > 0) std::printf("  goal >= %.2f: %s", goal, goal_verdict(by_wall >= goal));
    std::printf("\n");
}

// The tool the benchmark runs and the machine's load (the first three fields of
// /proc/loadavg), printed at the start and the end: figures taken under load are noisier.
inline void print_context(const char* when) {
    char load[64] = "unknown";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0, fifteen = 0;
        if (std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3)
            std::snprintf(load, sizeof load, "%.2f %.2f %.2f", one, five, fifteen);
        std::fclose(file);
    }
    std::printf("%s: tool %s, load average %s\n", when, IS6CAB_BINARY, load);
    std::fflush(stdout);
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

// The processors this process may run on, as `taskset -c` takes them ("0,1", "0-3,8"); the
// threads and processes it starts afterwards inherit them.
inline void keep_to_cpus(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(at, end - at);
        const std::size_t dash = part.find('-');
        try {
            const unsigned long from = std::stoul(part.substr(0, dash));
            const unsigned long to =
                dash == std::string::npos ? from : std::stoul(part.substr(dash + 1));
            if (to < from || to >= CPU_SETSIZE) throw std::out_of_range(part);
            for (unsigned long cpu = from; cpu <= to; ++cpu) CPU_SET(cpu, &set);
        } catch (const std::exception&) {
            die("--cpus takes a list such as 0,1 or 0-3,8, not " + list);
        }
        at = end + 1;
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) die("cannot keep to the processors " + list);
}

// How many processors this process may run on.
inline unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The command line of a benchmark, in any order: [MB] [directory] [--keep] [--runs N]
// [--cpus LIST] [--tool-threads N]. `dir` is a fresh directory made under the directory given
// (default $TMPDIR or /tmp) for the work. --cpus keeps the benchmark, its floors and the tool
// to those processors, as `taskset -c LIST` would; `cpus` is how many the run may use.
// --tool-threads sets IS6CAB_THREADS for the tool's runs on all processors (default: the
// tool's own choice).
struct BenchArgs {
    std::uint64_t megabytes = 0;
    std::filesystem::path dir;
    bool keep = false;
    int runs = 0;
    std::string cpu_list;  // empty: every processor
    unsigned cpus = 1;
    unsigned tool_threads = 0;
};

inline BenchArgs parse_bench_args(int argc, char** argv, std::uint64_t default_megabytes,
                                  int default_runs) {
    BenchArgs args;
    args.megabytes = default_megabytes;
    args.runs = default_runs;
    std::filesystem::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const auto is_number = [](const std::string& s) {
        return !s.empty() && s.size() < 10 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    // An option's value, given as --name=value or as the next word.
    const auto value_of = [&](int& i, const std::string& name) -> std::string {
        const std::string arg = argv[i];
        if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
        if (i + 1 >= argc) die(name + " needs a value");
        return argv[++i];
    };
    const auto count_of = [&](const std::string& value, const std::string& name) {
        if (!is_number(value) || std::stoul(value) == 0) die(name + " takes a number from 1");
        return static_cast<unsigned>(std::stoul(value));
    };
    const auto starts = [](const std::string& arg, const std::string& name) {
        return arg == name || arg.rfind(name + "=", 0) == 0;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep") {
            args.keep = true;
        } else if (starts(arg, "--runs")) {
            args.runs = static_cast<int>(count_of(value_of(i, "--runs"), "--runs"));
        } else if (starts(arg, "--tool-threads")) {
            args.tool_threads = count_of(value_of(i, "--tool-threads"), "--tool-threads");
        } else if (starts(arg, "--cpus")) {
            args.cpu_list = value_of(i, "--cpus");
        } else if (is_number(arg)) {
            args.megabytes = std::max<std::uint64_t>(1, std::stoull(arg));
        } else {
            base = arg;
        }
    }
    if (!args.cpu_list.empty()) keep_to_cpus(args.cpu_list);
    args.cpus = usable_cpus();
    std::string pattern = (base / "is6cab-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) die("cannot make a directory under " + base.string());
    args.dir = pattern;
    return args;
}

// How a run is set up: how many timed runs, how many processors it may use, and what the
// tool's runs on all of them are given.
struct RunPlan {
    int runs = 1;
    unsigned cpus = 1;
    std::string cpu_list;       // empty: every processor of the machine
    unsigned tool_threads = 0;  // IS6CAB_THREADS of the tool on all processors, 0: unset
    unsigned tool_uses = 1;     // the threads the tool then uses

    // "15 cpus (all processors)", "2 cpus (processors 0,1)".
    std::string where() const {
        return std::to_string(cpus) + " cpus (" +
               (cpu_list.empty() ? std::string("all processors") : "processors " + cpu_list) + ")";
    }
    // The tool's runs on all processors: "15 threads (its own choice)".
    std::string tool_all() const {
        return std::to_string(tool_uses) + " threads (" +
               (tool_threads ? "IS6CAB_THREADS=" + std::to_string(tool_threads)
                             : std::string("its own choice")) +
               ")";
    }
};

inline RunPlan plan_of(const BenchArgs& args) {
    return {.runs = args.runs,
            .cpus = args.cpus,
            .cpu_list = args.cpu_list,
            .tool_threads = args.tool_threads,
            .tool_uses = tool_threads_for_all(args.tool_threads)};
}

}  // namespace is6cab::bench
