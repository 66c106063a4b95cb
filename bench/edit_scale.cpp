// Scale table of the editing commands: how their time grows with the number of files of a
// set, and how it compares with copying the set once and flushing it.
//
// At each size F (default 1,000, 10,000 and 100,000 files) the test builder makes a set of F
// small text files (1-6 KB each, compressed), spread evenly over four volumes with one file
// group per volume, named a0000000.txt, b0000001.txt, ... in turn so that `b*` picks every
// second file. On a fresh copy of that set for every run the real tool does:
//
//   z '*'          every file cut to size 0
//   d 'b*'         every second file deleted
//   a -r           F/10 new files of a folder (subfolders of 1,000) added to the first group
//   r '*'          every file replaced from a folder that holds a file of each name
//
// beside the floor: a copy of the set's five files (1 MiB reads and writes) with an fsync of
// each copied file. It prints, for each case and F, the median time, its growth per 10x of
// files, its ratio to the flushed copy and the flushes (fsync and fdatasync) the tool made,
// counted by strace in a separate untimed run; then the goals and whether each is met.
//
//     bench_edit_scale [directory] [--files LIST] [--runs N or LIST] [--keep] [--cpus LIST]
//                      [--tool-threads N]
//
// --files: the sizes, as 1000,10000 (in that order, each larger than the last); --runs: the
// timed runs of each case, one count for every size or one per size (default 3, and 1 from
// 100,000 files on, where one run may take minutes); the median is kept. The other options
// are those of every benchmark (README).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.hpp"
#include "builder/cab_builder.hpp"
#include "builder/records.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace is6cab::testing;
using namespace is6cab::bench;

namespace {

constexpr std::uint16_t VOLUMES = 4;
constexpr std::size_t FILES_PER_FOLDER = 1000;  // of the new files that `a -r` adds
constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;
constexpr int RUNS = 3;                // timed runs of each case by default
constexpr std::size_t LARGE = 100000;  // from here on one run by default
constexpr double GROWTH_GOAL = 12;     // per 10x of files, at most
constexpr double DELETE_GOAL = 3;      // d 'b*' at 100,000 files over the flushed copy, at most
constexpr double CUT_GOAL = 1;         // seconds of z '*' at 100,000 files, at most

struct Case {
    const char* name;
    std::vector<std::string> words;  // after the program path, run in the work directory
};

// The set lies in the work directory; the folders the new data comes from lie beside it.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"z '*'", {"z", "-o", "data1.hdr", "*"}},
        {"d 'b*'", {"d", "-o", "data1.hdr", "b*"}},
        {"a -r of F/10", {"a", "-r", "-o", "-gGroup1", "data1.hdr", "../new/"}},
        {"r '*'", {"r", "-o", "data1.hdr", "*", "../replace/"}}};
    return all;
}

// The command line of the scale table: --files and --runs are its own, the rest is every
// benchmark's.
struct ScaleArgs {
    std::vector<std::size_t> files{1000, 10000, 100000};
    std::vector<int> runs;  // one per size
    BenchArgs bench;
};

std::vector<std::size_t> numbers_of(const std::string& list, const char* option) {
    std::vector<std::size_t> numbers;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(at, end - at);
        if (part.empty() || part.size() > 9 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoul(part) == 0)
            die(std::string(option) + " takes numbers from 1, as 1000,10000, not " + list);
        numbers.push_back(std::stoul(part));
        at = end + 1;
    }
    return numbers;
}

ScaleArgs parse_scale_args(int argc, char** argv) {
    ScaleArgs args;
    std::vector<std::size_t> runs;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool own = false;
        for (const char* option : {"--files", "--runs"}) {
            const std::string name = option;
            if (arg != name && arg.rfind(name + "=", 0) != 0) continue;
            std::string value;
            if (arg != name) {
                value = arg.substr(name.size() + 1);
            } else {
                if (i + 1 >= argc) die(name + " needs a value");
                value = argv[++i];
            }
            (name == "--files" ? args.files : runs) = numbers_of(value, option);
            own = true;
        }
        if (own) continue;
        if (arg.size() < 10 && !arg.empty() &&
            arg.find_first_not_of("0123456789") == std::string::npos)
            die("give the sizes with --files, as --files " + arg);
        rest.push_back(argv[i]);
    }
    for (std::size_t i = 1; i < args.files.size(); ++i)
        if (args.files[i] <= args.files[i - 1]) die("--files takes growing sizes, as 1000,10000");
    if (runs.size() > 1 && runs.size() != args.files.size())
        die("--runs takes one count, or one for each size of --files");
    for (std::size_t i = 0; i < args.files.size(); ++i)
        args.runs.push_back(runs.empty()       ? (args.files[i] >= LARGE ? 1 : RUNS)
                            : runs.size() == 1 ? static_cast<int>(runs[0])
                                               : static_cast<int>(runs[i]));
    args.bench = parse_bench_args(static_cast<int>(rest.size()), rest.data(), 0, RUNS);
    return args;
}

char name_letter(std::size_t index) {
    return index % 2 ? 'b' : 'a';
}

std::string file_name(char letter, std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%c%07zu.txt", letter, index);
    return name;
}

// 1-6 KB of text.
std::vector<std::uint8_t> small_text(Rng& rng) {
    return make_text(1024 + rng.below(5 * 1024 + 1), rng);
}

// The disk files of one size: the set in `pristine`, the new files of `a -r` in `new` (in
// subfolders of FILES_PER_FOLDER) and one file for each name of the set in `replace`, with
// the plain size of each.
struct Sources {
    fs::path pristine{}, new_files{}, replace{};
    std::vector<std::uint64_t> replace_sizes{};  // by file index
};

Sources make_sources(const fs::path& dir, std::size_t count) {
    Sources sources{
        .pristine = dir / "pristine", .new_files = dir / "new", .replace = dir / "replace"};
    for (const fs::path& path : {sources.pristine, sources.new_files, sources.replace})
        fs::create_directories(path);
    Rng rng{0x9E3779B97F4A7C15ULL ^ count};
    SetSpec desc;
    desc.min_volumes = VOLUMES;
    desc.files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        FileSpec file{.name = file_name(name_letter(i), i), .data = small_text(rng)};
        file.volume = static_cast<std::uint16_t>(1 + i * VOLUMES / count);
        desc.files.push_back(std::move(file));
    }
    for (std::uint16_t v = 0; v < VOLUMES; ++v) {
        const std::size_t first = (v * count + VOLUMES - 1) / VOLUMES;
        const std::size_t end = ((v + 1) * count + VOLUMES - 1) / VOLUMES;
        if (first >= end) continue;
        desc.groups.push_back({.name = "Group" + std::to_string(v + 1),
                               .first_file = static_cast<std::uint32_t>(first),
                               .last_file = static_cast<std::uint32_t>(end - 1)});
    }
    write_set(desc, sources.pristine);
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::uint8_t> data = small_text(rng);
        write_file_bytes(sources.replace / desc.files[i].name, data);
        sources.replace_sizes.push_back(data.size());
    }
    for (std::size_t i = 0; i < count / 10; ++i) {
        char folder[32];  // "d" and up to 20 digits
        std::snprintf(folder, sizeof folder, "d%03zu", i / FILES_PER_FOLDER);
        fs::create_directories(sources.new_files / folder);
        write_file_bytes(sources.new_files / folder / file_name('n', i), small_text(rng));
    }
    return sources;
}

std::vector<fs::path> set_files(const fs::path& dir) {
    std::vector<fs::path> files{dir / "data1.hdr"};
    for (int v = 1; v <= VOLUMES; ++v) files.push_back(dir / ("data" + std::to_string(v) + ".cab"));
    return files;
}

// A fresh copy of the set in `work`, flushed to the disk so that the run that follows does
// not pay for it.
void restore(const Sources& sources, const fs::path& work) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);
    for (const fs::path& from : set_files(sources.pristine))
        fs::copy_file(from, work / from.filename());
    sync();
}

// The floor: the set's files copied in 1 MiB reads and writes, each copy flushed with fsync
// before it is closed.
void flushed_copy(const fs::path& from_dir, const fs::path& to_dir) {
    std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
    for (const fs::path& from : set_files(from_dir)) {
        const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const fs::path to = to_dir / from.filename();
        const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0) die("cannot open the copy's files");
        for (;;) {
            const ssize_t got = read(in, buffer.data(), buffer.size());
            if (got < 0) die("read failed");
            if (got == 0) break;
            write_all(out, buffer.data(), static_cast<std::size_t>(got));
        }
        if (fsync(out) != 0) die("fsync failed");
        close(in);
        close(out);
    }
}

std::optional<fs::path> strace_on_path() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / "strace";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return std::nullopt;
}

// The fsync and fdatasync calls of one untimed run of the tool under strace (its summary
// table: the calls are the fourth column, the system call's name the last); nullopt when
// strace could not trace it. --seccomp-bpf stops the tool at the traced calls alone.
std::optional<long> count_flushes(const fs::path& strace, const fs::path& work,
                                  const std::vector<std::string>& words) {
    const fs::path summary = work.parent_path() / "strace.txt";
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(127);
        const int out = open("../strace.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<std::string> args = {
            strace.string(),         "-f", "--seccomp-bpf",  "-c",         "-e",
            "trace=fsync,fdatasync", "-o", summary.string(), IS6CAB_BINARY};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(strace.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) die("waitpid failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::FILE* file = std::fopen(summary.c_str(), "r");
    if (!file) return std::nullopt;
    long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        char call[64] = "";
        double share = 0, seconds = 0;
        long per_call = 0, calls = 0;
        if (std::sscanf(line, "%lf %lf %ld %ld", &share, &seconds, &per_call, &calls) != 4)
            continue;
        const char* last = std::strrchr(line, ' ');
        if (!last || std::sscanf(last, "%63s", call) != 1) continue;
        if (std::strcmp(call, "fsync") == 0 || std::strcmp(call, "fdatasync") == 0) total += calls;
    }
    std::fclose(file);
    return total;
}

// What the tool's last run of a case must have left: a cheap look at the file table.
void check_result(std::size_t which, const Sources& sources, const fs::path& work,
                  std::size_t count) {
    const FileTable table = read_file_table(read_file_bytes(work / "data1.hdr"));
    const auto fail = [&](const char* what) {
        die(std::string("after ") + cases()[which].name + " of " + std::to_string(count) +
            " files " + what);
    };
    switch (which) {
        case 0:
            if (table.entries.size() != count) fail("the table lost entries");
            for (const Entry& entry : table.entries)
                if (entry.expanded_size != 0 || entry.compressed_size != 0)
                    fail("a file still has data");
            break;
        case 1: {
            // Deleted entries stay in the table, vacant (no name), so that indices keep.
            std::size_t named = 0;
            for (const std::string& name : table.names) {
                if (name.empty()) continue;
                if (name[0] != 'a') fail("a file of b* is left");
                ++named;
            }
            if (named != (count + 1) / 2) fail("a file of a* is gone");
            break;
        }
        case 2: {
            const auto added =
                std::count_if(table.names.begin(), table.names.end(),
                              [](const std::string& n) { return n.starts_with('n'); });
            if (table.entries.size() != count + count / 10 ||
                static_cast<std::size_t>(added) != count / 10)
                fail("the new files are not all in the table");
            break;
        }
        default:
            if (table.entries.size() != count) fail("the table has the wrong size");
            for (std::size_t i = 0; i < count; ++i)
                if (table.entries[i].expanded_size != sources.replace_sizes[i])
                    fail("a file does not have its new size");
    }
}

std::string flushes_text(const std::optional<long>& flushes) {
    return flushes ? std::to_string(*flushes) : std::string("n/a");
}

// The figures of one size.
struct SizeFigures {
    std::size_t files = 0;
    std::vector<Samples> tool{};                 // by case
    std::vector<std::optional<long>> flushes{};  // by case
    Samples copy{};
    double set_mb = 0;
};

SizeFigures bench_size(const fs::path& dir, std::size_t count, int runs,
                       const std::optional<fs::path>& strace) {
    std::printf("%zu files: building the set and the folders ...\n", count);
    std::fflush(stdout);
    const Sources sources = make_sources(dir, count);
    const fs::path work = dir / "work", copy = dir / "copy";
    SizeFigures figures{.files = count,
                        .tool = std::vector<Samples>(cases().size()),
                        .flushes = std::vector<std::optional<long>>(cases().size())};
    for (const fs::path& file : set_files(sources.pristine))
        figures.set_mb += static_cast<double>(fs::file_size(file)) / 1048576.0;

    // The untimed round: the flushes counted (or a plain run without strace), the page cache
    // and the tool's own pages warmed.
    for (std::size_t c = 0; c < cases().size(); ++c) {
        restore(sources, work);
        if (strace) figures.flushes[c] = count_flushes(*strace, work, cases()[c].words);
        if (!figures.flushes[c]) {
            if (strace) restore(sources, work);
            run_tool(work, cases()[c].words);
        }
        check_result(c, sources, work, count);
    }
    fs::create_directories(copy);
    flushed_copy(sources.pristine, copy);

    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < cases().size(); ++c) {
            restore(sources, work);
            figures.tool[c].add(run_tool(work, cases()[c].words));
            check_result(c, sources, work, count);
        }
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        fs::create_directories(copy);
        sync();
        figures.copy.add(own_time([&] { flushed_copy(sources.pristine, copy); }));
    }
    std::printf("%zu files: %.1f MB in the set, median of %d runs of each case\n", count,
                figures.set_mb, runs);
    for (std::size_t c = 0; c < cases().size(); ++c) {
        const Timing t = figures.tool[c].median();
        std::printf("  %-14s %10.3f s  cpu %10.3f s  flushes %s\n", cases()[c].name, t.wall, t.cpu,
                    flushes_text(figures.flushes[c]).c_str());
    }
    const Timing floor = figures.copy.median();
    std::printf("  %-14s %10.3f s  cpu %10.3f s\n", "flushed copy", floor.wall, floor.cpu);
    std::fflush(stdout);
    return figures;
}

// The growth of `later` over `earlier` scaled to 10x of files: the plain ratio for a step of
// 10x, (t2/t1)^(1/log10(F2/F1)) for any other step.
double growth_per_10x(double earlier, double later, std::size_t from, std::size_t to) {
    const double step = static_cast<double>(to) / static_cast<double>(from);
    return std::pow(later / earlier, 1.0 / std::log10(step));
}

void report(const std::vector<SizeFigures>& sizes) {
    std::printf(
        "\nscale table: median wall and cpu time, growth per 10x of files (by cpu time in "
        "brackets), ratio to the flushed copy by wall time, fsync+fdatasync calls of one run\n");
    std::printf("  %-14s %9s %5s %10s %10s %9s %9s %9s %8s\n", "case", "files", "runs", "wall s",
                "cpu s", "per 10x", "(cpu)", "/ copy", "flushes");
    for (std::size_t c = 0; c < cases().size(); ++c) {
        for (std::size_t s = 0; s < sizes.size(); ++s) {
            const Timing t = sizes[s].tool[c].median();
            const Timing copy = sizes[s].copy.median();
            char growth[32] = "-", cpu_growth[32] = "";
            if (s > 0) {
                const Timing before = sizes[s - 1].tool[c].median();
                const std::size_t from = sizes[s - 1].files, to = sizes[s].files;
                std::snprintf(growth, sizeof growth, "%.1fx",
                              growth_per_10x(before.wall, t.wall, from, to));
                std::snprintf(cpu_growth, sizeof cpu_growth, "(%.1fx)",
                              growth_per_10x(before.cpu, t.cpu, from, to));
            }
            std::printf("  %-14s %9zu %5zu %10.3f %10.3f %9s %9s %8.1fx %8s\n", cases()[c].name,
                        sizes[s].files, sizes[s].tool[c].count(), t.wall, t.cpu, growth, cpu_growth,
                        t.wall / copy.wall, flushes_text(sizes[s].flushes[c]).c_str());
        }
    }
    for (const SizeFigures& size : sizes) {
        const Timing t = size.copy.median();
        std::printf(
            "  %-14s %9zu %5zu %10.3f %10.3f   (%.1f MB: the set's five files, fsync of each)\n",
            "flushed copy", size.files, size.copy.count(), t.wall, t.cpu, size.set_mb);
    }

    std::printf("\ngoals:\n");
    for (std::size_t c = 0; c < cases().size(); ++c) {
        for (std::size_t s = 1; s < sizes.size(); ++s) {
            const double growth =
                growth_per_10x(sizes[s - 1].tool[c].median().wall, sizes[s].tool[c].median().wall,
                               sizes[s - 1].files, sizes[s].files);
            std::printf("  %-14s %zu -> %zu files: %.1fx per 10x, goal <= %.0fx: %s\n",
                        cases()[c].name, sizes[s - 1].files, sizes[s].files, growth, GROWTH_GOAL,
                        goal_verdict(growth <= GROWTH_GOAL));
        }
        // The flush count does not grow with F: no size needs more than the smallest, but for
        // one flush more for each volume. An edit flushes a volume that it leaves shorter
        // once more, after its commit, and which volumes come out shorter is the data's doing
        // (replacements that compress a little better or worse), not the number of files.
        bool known = true, constant = true;
        for (const SizeFigures& size : sizes) {
            known = known && size.flushes[c].has_value();
            if (known && *size.flushes[c] > *sizes.front().flushes[c] + VOLUMES) constant = false;
        }
        std::printf("  %-14s flushes do not grow with F: %s\n", cases()[c].name,
                    known ? goal_verdict(constant) : "not counted (no strace)");
    }
    const auto at_large = std::find_if(sizes.begin(), sizes.end(),
                                       [](const SizeFigures& s) { return s.files == LARGE; });
    if (at_large == sizes.end()) {
        std::printf("  at %zu files: not measured (no such size in --files)\n", LARGE);
        return;
    }
    const double remove = at_large->tool[1].median().wall / at_large->copy.median().wall;
    const double cut = at_large->tool[0].median().wall;
    std::printf("  d 'b*' at %zu files: %.1fx the flushed copy, goal <= %.0fx: %s\n", LARGE, remove,
                DELETE_GOAL, goal_verdict(remove <= DELETE_GOAL));
    std::printf("  z '*' at %zu files: %.3f s, goal <= %.0f s: %s\n", LARGE, cut, CUT_GOAL,
                goal_verdict(cut <= CUT_GOAL));
}

}  // namespace

int main(int argc, char** argv) {
    const ScaleArgs args = parse_scale_args(argc, argv);
    const RunPlan plan = plan_of(args.bench);
    const std::optional<fs::path> strace = strace_on_path();
    print_context("start");
    std::printf("working in %s; %s; the tool uses %s; flushes counted %s\n", args.bench.dir.c_str(),
                plan.where().c_str(), plan.tool_all().c_str(),
                strace ? ("by " + strace->string()).c_str() : "not at all (no strace on PATH)");
    std::fflush(stdout);
    set_tool_threads(plan.tool_threads);

    std::vector<SizeFigures> sizes;
    for (std::size_t s = 0; s < args.files.size(); ++s) {
        const fs::path dir = args.bench.dir / std::to_string(args.files[s]);
        sizes.push_back(bench_size(dir, args.files[s], args.runs[s], strace));
        if (!args.bench.keep) {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    }
    report(sizes);

    print_context("end");
    if (args.bench.keep) {
        std::printf("work kept in %s\n", args.bench.dir.c_str());
    } else {
        std::error_code ignored;
        fs::remove_all(args.bench.dir, ignored);
    }
    return 0;
}
