// Editing benchmark, each figure against its floor:
//
// 1. `is6cab r` storing one large mixed disk file (text, machine code, already-compressed
//    bytes), on one thread and with all processors, against what the machine can do at best:
//    libdeflate level 8 of the same 32000-byte blocks on a pool of threads (one, and every
//    processor the run may use), the MD5 of the input on another thread, the chunks appended
//    to a file; and against the old bare zlib loop that does the same on one thread;
// 2. `is6cab d` of the first file of a large volume (everything behind it moves down)
//    against one plain copy of that volume in 1 MiB pieces;
// 3. `is6cab d` of many files at once (every file, then every second file) of a volume of
//    about 100 KB per file, against the same plain copy of that volume.
//
// With each tool figure comes the bytes the tool passed to write calls (its wchar).
//
//     bench_edit [MB] [directory] [--keep] [--runs N] [--cpus LIST] [--tool-threads N]
//
// MB is the size of the disk file and of the volumes (default 48; 300 gives the full figure).
// The work lives in a fresh directory under `directory` (default $TMPDIR or /tmp), removed at
// the end unless --keep is given. --runs: timed runs of each side (default 3, the median
// kept); --cpus: the processors the whole run keeps to, as under `taskset -c LIST`;
// --tool-threads: IS6CAB_THREADS for the tool's runs on all processors.

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.hpp"
#include "builder/cab_builder.hpp"
#include "builder/records.hpp"
#include "builder/set_reader.hpp"
#include "floor_pipeline.hpp"
#include "stream/md5.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace is6cab::testing;
using namespace is6cab::bench;

namespace {

constexpr std::size_t BLOCK_SIZE_PLAIN = 32000;  // the tool's ZData block
constexpr std::size_t CHUNK_ROOM = 31998;        // deflate bytes a chunk may hold
constexpr int LEVEL = 8;
constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;  // the tool's range copy
constexpr int RUNS = 3;             // timed runs of each side by default; the median is kept
constexpr double GOAL = 0.85;       // the share of the storing floor that r is to reach
constexpr double SIZE_GOAL = 1.02;  // r's stored size over zlib level 8's, at most

// Text, machine code and incompressible stretches in turn. An incompressible stretch is at
// most 12 KB and followed by at least 8 KB that compresses, so that no 32000-byte block
// outgrows its chunk (the tool would store the whole file plainly then) and the file as a
// whole compresses well past the 95 % the tool asks for.
std::vector<std::uint8_t> make_mixed(std::size_t n) {
    Rng rng{0x2545F4914F6CDD1DULL};
    std::vector<std::uint8_t> out;
    out.reserve(n + (64 << 10));
    while (out.size() < n) {
        const std::uint32_t pick = rng.below(3);
        std::vector<std::uint8_t> part;
        if (pick == 2) {
            part = pseudo_random_bytes(1024 + rng.below(11 << 10), rng.below(1u << 31) + 1);
            out.insert(out.end(), part.begin(), part.end());
            part = make_text(8192 + rng.below(8192), rng);
        } else {
            const std::size_t size = 2048 + rng.below(38 << 10);
            part = pick == 0 ? make_text(size, rng) : make_code(size, rng);
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(n);
    return out;
}

std::size_t read_some(int fd, std::uint8_t* p, std::size_t n) {
    const ssize_t got = read(fd, p, n);
    if (got < 0) die("read failed");
    return static_cast<std::size_t>(got);
}

// The old floor of the store, kept for continuity: read a block, feed the MD5, deflate it
// with zlib into a chunk, append it; all on one thread.
void store_floor(const fs::path& input, const fs::path& output, is6cab::Md5Result& digest) {
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) die("cannot open the floor's files");
    std::vector<std::uint8_t> block(BLOCK_SIZE_PLAIN), chunk(2 + CHUNK_ROOM);
    is6cab::Md5Digest md5;
    is6cab::md5_init(md5);
    z_stream z{};
    if (deflateInit2(&z, LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        die("deflateInit2 failed");
    for (;;) {
        std::size_t n = 0;
        while (n < block.size()) {
            const std::size_t got = read_some(in, block.data() + n, block.size() - n);
            if (got == 0) break;
            n += got;
        }
        if (n == 0) break;
        is6cab::md5_update(md5, block.data(), n);
        deflateReset(&z);
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(n);
        z.next_out = chunk.data() + 2;
        z.avail_out = CHUNK_ROOM;
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) die("a block outgrew its chunk");
        const std::size_t length = CHUNK_ROOM - z.avail_out;
        chunk[0] = static_cast<std::uint8_t>(length);
        chunk[1] = static_cast<std::uint8_t>(length >> 8);
        write_all(out, chunk.data(), length + 2);
    }
    deflateEnd(&z);
    is6cab::md5_final(digest, md5);
    close(in);
    close(out);
}

// The floor of what the machine can do: the blocks read in order on this thread, each one
// deflated by libdeflate at level 8 into a chunk on a pool of `threads` threads, the chunks
// appended in order on one more thread through a large buffer, the MD5 of the blocks taken
// in order on another. On one thread all of it is done here, block after block.
void store_pool_floor(const fs::path& input, const fs::path& output, unsigned threads,
                      is6cab::Md5Result& digest) {
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) die("cannot open the floor's files");
    std::vector<libdeflate_compressor*> deflaters(std::max(1u, threads));
    for (auto& deflater : deflaters)
        if (!(deflater = libdeflate_alloc_compressor(LEVEL))) die("no libdeflate compressor");
    is6cab::Md5Digest md5;
    is6cab::md5_init(md5);
    std::vector<std::uint8_t> appended(COPY_BUFFER_SIZE);
    std::size_t used = 0;
    FloorStages stages{
        .work =
            [&](FloorSlot& slot, unsigned worker) {
                const std::size_t length =
                    libdeflate_deflate_compress(deflaters[worker], slot.input.get(),
                                                slot.input_size, slot.output.get() + 2, CHUNK_ROOM);
                if (length == 0) die("a block outgrew its chunk");
                slot.output[0] = static_cast<std::uint8_t>(length);
                slot.output[1] = static_cast<std::uint8_t>(length >> 8);
                slot.output_size = length + 2;
            },
        .write =
            [&](const FloorSlot& slot) {
                if (used + slot.output_size > appended.size()) {
                    write_all(out, appended.data(), used);
                    used = 0;
                }
                std::memcpy(appended.data() + used, slot.output.get(), slot.output_size);
                used += slot.output_size;
            },
        .digest =
            [&](const FloorSlot& slot) {
                is6cab::md5_update(md5, slot.input.get(), slot.input_size);
            }};
    {
        FloorPipeline pipeline(threads, BLOCK_SIZE_PLAIN, 2 + CHUNK_ROOM, std::move(stages));
        for (;;) {
            FloorSlot& slot = pipeline.next();
            std::size_t n = 0;
            while (n < BLOCK_SIZE_PLAIN) {
                const std::size_t got = read_some(in, slot.input.get() + n, BLOCK_SIZE_PLAIN - n);
                if (got == 0) break;
                n += got;
            }
            if (n == 0) break;
            slot.input_size = n;
            pipeline.hand_over();
        }
        pipeline.finish();
    }
    write_all(out, appended.data(), used);
    is6cab::md5_final(digest, md5);
    for (libdeflate_compressor* deflater : deflaters) libdeflate_free_compressor(deflater);
    close(in);
    close(out);
}

// The floor of the compaction: one plain copy of the volume.
void copy_floor(const fs::path& input, const fs::path& output) {
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) die("cannot open the copy's files");
    std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
    while (const std::size_t n = read_some(in, buffer.data(), buffer.size()))
        write_all(out, buffer.data(), n);
    close(in);
    close(out);
}

// The tool's timing, as run_tool gives it, and the bytes it passed to write calls (wchar of
// /proc/PID/io, read while the ended process is not yet reaped; 0 where there is no /proc).
struct WrittenTiming {
    Timing timing;
    std::uint64_t written = 0;
};

WrittenTiming run_tool_counting_writes(const fs::path& dir, const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = start_tool(dir, args);
    const double wall = wait_for_tool(pid, t0);
    WrittenTiming result;
    if (std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r")) {
        char line[128];
        unsigned long long value = 0;
        while (std::fgets(line, sizeof line, io))
            if (std::sscanf(line, "wchar: %llu", &value) == 1) result.written = value;
        std::fclose(io);
    }
    result.timing = reap_tool(pid, dir, wall);
    return result;
}

struct Figure {
    Samples tool, floor;
    double tool_mb = 0, floor_mb = 0;  // the megabytes each side handles
    std::uint64_t tool_written = 0;    // bytes the tool passed to write calls in its last run
};

void add_run(Figure& figure, const WrittenTiming& run) {
    figure.tool.add(run.timing);
    figure.tool_written = run.written;
}

struct StoreFigures {
    Samples tool_one, tool, zlib, pool_one, pool;
    double mb = 0;
    std::uint64_t tool_written = 0;  // by the last run on all processors
    std::uint64_t tool_stored = 0, zlib_stored = 0, pool_stored = 0;  // bytes of chunks
};

// r: a set whose last file (compressed) is replaced with `big.bin`; every run truncates the
// previous run's data and stores it again, so the set needs no restoring.
StoreFigures bench_store(const fs::path& dir, std::size_t bytes, const RunPlan& plan) {
    const fs::path work = dir / "store";
    fs::create_directories(work);
    const std::vector<std::uint8_t> data = make_mixed(bytes);
    write_file_bytes(work / "big.bin", data);
    SetSpec desc;
    desc.files = {text_file("readme.txt", "read me"), text_file("setup.ini", "[setup]"),
                  text_file("big.bin", "replaced by the benchmark")};
    desc.groups = {{.name = "All", .first_file = 0, .last_file = 2}};
    write_set(desc, work);
    const std::vector<std::string> words = {"r", "-o", "data1.hdr", "2", "big.bin"};

    is6cab::Md5Result zlib_digest{}, pool_one_digest{}, pool_digest{};
    const auto zlib = [&] {
        return own_time([&] { store_floor(work / "big.bin", work / "zlib.cab", zlib_digest); });
    };
    const auto pool_one = [&] {
        return own_time(
            [&] { store_pool_floor(work / "big.bin", work / "pool1.cab", 1, pool_one_digest); });
    };
    const auto pool = [&] {
        return own_time(
            [&] { store_pool_floor(work / "big.bin", work / "pool.cab", plan.cpus, pool_digest); });
    };
    set_tool_threads(plan.tool_threads);
    run_tool(work, words);
    zlib();
    pool_one();
    pool();
    StoreFigures figures;
    for (int run = 0; run < plan.runs; ++run) {
        sync();
        set_tool_threads(1);
        figures.tool_one.add(run_tool(work, words));
        set_tool_threads(plan.tool_threads);
        sync();
        const WrittenTiming all = run_tool_counting_writes(work, words);
        figures.tool.add(all.timing);
        figures.tool_written = all.written;
        sync();
        figures.zlib.add(zlib());
        sync();
        figures.pool_one.add(pool_one());
        sync();
        figures.pool.add(pool());
    }

    // The tool's chunks (libdeflate's, not zlib's) read back with zlib to the same bytes,
    // with the floors' digest.
    const ReadBackFile stored = read_back_set(work).files[2];
    const Entry& entry = stored.entry;
    if (!(entry.flags & FLAG_COMPRESSED) || entry.expanded_size != bytes || stored.data != data ||
        entry.md5 != zlib_digest)
        die("the tool's stored data does not read back to the disk file");
    if (pool_one_digest != zlib_digest || pool_digest != zlib_digest ||
        fs::file_size(work / "pool1.cab") != fs::file_size(work / "pool.cab"))
        die("the pool floors differ from the zlib loop or from each other");
    figures.mb = bytes / 1048576.0;
    figures.tool_stored = entry.compressed_size;
    figures.zlib_stored = fs::file_size(work / "zlib.cab");
    figures.pool_stored = fs::file_size(work / "pool.cab");
    return figures;
}

// d: the first file (1 MiB) of a volume of `bytes`; each run starts from a fresh copy of the
// set, made untimed.
Figure bench_compaction(const fs::path& dir, std::size_t bytes, int runs) {
    const fs::path pristine = dir / "pristine", work = dir / "compact";
    fs::create_directories(pristine);
    fs::create_directories(work);
    constexpr std::size_t FIRST = 1 << 20;
    SetSpec desc;
    desc.files.push_back(
        {.name = "first.bin", .data = pseudo_random_bytes(FIRST, 1), .storage = Storage::plain});
    const std::size_t rest = bytes > FIRST ? bytes - FIRST : FIRST;
    for (int i = 0; i < 8; ++i)
        desc.files.push_back({.name = "part" + std::to_string(i) + ".bin",
                              .data = pseudo_random_bytes(rest / 8, 10 + i),
                              .storage = Storage::plain});
    const BuiltSet built = write_set(desc, pristine);
    const std::uint64_t volume_size = fs::file_size(built.volumes[0]);
    const std::vector<std::string> words = {"d", "-o", "data1.hdr", "0"};
    const auto restore = [&] {
        for (const fs::path& from : {built.header, built.volumes[0]})
            fs::copy_file(from, work / from.filename(), fs::copy_options::overwrite_existing);
        sync();
    };

    restore();
    run_tool(work, words);
    copy_floor(built.volumes[0], work / "copy.cab");
    Figure figure;
    for (int run = 0; run < runs; ++run) {
        restore();
        add_run(figure, run_tool_counting_writes(work, words));
        sync();
        figure.floor.add(own_time([&] { copy_floor(built.volumes[0], work / "copy.cab"); }));
    }

    // Everything behind the first file now lies right behind the block.
    const std::uint64_t moved = volume_size - 84 - FIRST;
    if (fs::file_size(work / "data1.cab") != volume_size - FIRST ||
        read_range(work / "data1.cab", 84, moved) !=
            read_range(built.volumes[0], 84 + FIRST, moved))
        die("the compacted volume is not the volume without its first file");
    std::printf("d: a volume of %.1f MB, %.1f MB moved down by 1 MB\n", volume_size / 1048576.0,
                moved / 1048576.0);
    figure.tool_mb = moved / 1048576.0;
    figure.floor_mb = volume_size / 1048576.0;
    return figure;
}

// d of many files: a volume of `bytes` in files of about 100 KB, named a.. and b.. in turn.
// `mask` picks the files removed; each run starts from a fresh copy of the set, made untimed.
// What is kept must end up right behind the block, in its order, and nothing else.
Figure bench_many(const fs::path& dir, std::size_t bytes, const std::string& mask, int runs) {
    const fs::path pristine = dir / "many-pristine", work = dir / "many";
    fs::create_directories(work);
    constexpr std::size_t FILE_SIZE = 100 * 1000;
    SetSpec desc;
    if (!fs::exists(pristine)) {
        fs::create_directories(pristine);
        const std::size_t count = std::max<std::size_t>(2, bytes / FILE_SIZE);
        for (std::size_t i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%c%05zu.bin", i % 2 ? 'b' : 'a', i);
            desc.files.push_back({.name = name,
                                  .data = pseudo_random_bytes(FILE_SIZE + i % 997,
                                                              static_cast<std::uint32_t>(i + 1)),
                                  .storage = Storage::plain});
        }
        desc.groups = {
            {.name = "All", .first_file = 0, .last_file = static_cast<std::uint32_t>(count - 1)}};
        write_set(desc, pristine);
    }
    const fs::path header = pristine / "data1.hdr", volume = pristine / "data1.cab";
    const FileTable before = read_file_table(read_file_bytes(header));
    const std::uint64_t volume_size = fs::file_size(volume);
    const std::vector<std::string> words = {"d", "-o", "data1.hdr", mask};
    const auto restore = [&] {
        for (const fs::path& from : {header, volume})
            fs::copy_file(from, work / from.filename(), fs::copy_options::overwrite_existing);
        sync();
    };

    restore();
    run_tool(work, words);
    copy_floor(volume, work / "copy.cab");
    Figure figure;
    for (int run = 0; run < runs; ++run) {
        restore();
        add_run(figure, run_tool_counting_writes(work, words));
        sync();
        figure.floor.add(own_time([&] { copy_floor(volume, work / "copy.cab"); }));
    }

    std::uint64_t at = 84, kept = 0, removed = 0;
    for (std::size_t i = 0; i < before.entries.size(); ++i) {
        const Entry& entry = before.entries[i];
        const bool gone = mask == "*" || before.names[i][0] == mask[0];
        (gone ? removed : kept) += 1;
        if (gone) continue;
        if (read_range(work / "data1.cab", at, entry.compressed_size) !=
            read_range(volume, entry.data_offset, entry.compressed_size))
            die("a file kept by d " + mask + " is not where it belongs");
        at += entry.compressed_size;
    }
    if (fs::file_size(work / "data1.cab") != at)
        die("the volume after d " + mask + " holds more than the files kept");
    std::printf("d %s: %zu files of %zu removed from a volume of %.1f MB, %.1f MB kept\n",
                mask.c_str(), static_cast<std::size_t>(removed), before.entries.size(),
                volume_size / 1048576.0, (at - 84) / 1048576.0);
    figure.tool_mb = figure.floor_mb = volume_size / 1048576.0;
    return figure;
}

void report(const char* name, const char* tool, const char* floor, const Figure& f) {
    const Timing t = f.tool.median(), fl = f.floor.median();
    const double tool_rate = f.tool_mb / t.wall, floor_rate = f.floor_mb / fl.wall;
    std::printf("%s (median of %zu runs)\n", name, f.tool.count());
    std::printf("  tool  (%s): %.3f s (cpu %.3f s), %.1f MB/s\n", tool, t.wall, t.cpu, tool_rate);
    std::printf("  floor (%s): %.3f s (cpu %.3f s), %.1f MB/s\n", floor, fl.wall, fl.cpu,
                floor_rate);
    std::printf("  ratio tool/floor by MB/s: %.2f\n", tool_rate / floor_rate);
    std::printf("  the tool passed %.1f MB to write calls\n", f.tool_written / 1048576.0);
}

void report_store(const StoreFigures& f, const RunPlan& plan) {
    std::printf(
        "r, storing one mixed disk file: %.1f MB plain; median of %zu alternating runs; "
        "%s\n",
        f.mb, f.tool.count(), plan.where().c_str());
    const std::string all = std::to_string(plan.cpus) + " threads";
    const std::string tool_all = std::to_string(plan.tool_uses) + " threads";
    print_side("floor: libdeflate 8 pool + MD5 thread + append, 1 thread", f.pool_one, f.mb);
    print_side("floor: libdeflate 8 pool + MD5 thread + append, " + all, f.pool, f.mb);
    print_side("floor (old): zlib 8 loop, 1 thread", f.zlib, f.mb);
    print_side("tool, 1 thread (IS6CAB_THREADS=1)", f.tool_one, f.mb);
    print_side("tool, " + plan.tool_all(), f.tool, f.mb);
    std::printf("  fraction of floor = floor time / tool time (1.0 = as fast as the floor)\n");
    print_fraction("tool 1 thread vs libdeflate floor 1 thread", f.pool_one, f.tool_one, GOAL);
    print_fraction("tool " + tool_all + " vs libdeflate floor " + all, f.pool, f.tool, GOAL);
    print_fraction("tool 1 thread vs zlib loop", f.zlib, f.tool_one, 0);
    print_fraction("tool " + tool_all + " vs zlib loop", f.zlib, f.tool, 0);
    const double plain = f.mb * 1048576.0;
    const double size_ratio = static_cast<double>(f.tool_stored) / f.zlib_stored;
    std::printf(
        "  stored: tool %.2f MB (%.2f %%), zlib 8 %.2f MB (%.2f %%), libdeflate 8 %.2f "
        "MB (%.2f %%)\n",
        f.tool_stored / 1048576.0, 100.0 * f.tool_stored / plain, f.zlib_stored / 1048576.0,
        100.0 * f.zlib_stored / plain, f.pool_stored / 1048576.0, 100.0 * f.pool_stored / plain);
    std::printf("  stored size tool / zlib 8: %.4f  goal <= %.2f: %s\n", size_ratio, SIZE_GOAL,
                goal_verdict(size_ratio <= SIZE_GOAL));
    std::printf("  the tool passed %.1f MB to write calls\n", f.tool_written / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchArgs args = parse_bench_args(argc, argv, 48, RUNS);
    const fs::path dir = args.dir;
    const std::uint64_t megabytes = std::max<std::uint64_t>(2, args.megabytes);
    const std::size_t bytes = static_cast<std::size_t>(megabytes << 20);
    const RunPlan plan = plan_of(args);
    print_context("start");
    std::printf(
        "working in %s, %llu MB, %d timed runs of each side (median kept); %u cpus, the "
        "tool on all of them uses %u threads\n",
        dir.c_str(), static_cast<unsigned long long>(megabytes), plan.runs, plan.cpus,
        plan.tool_uses);
    std::fflush(stdout);

    const StoreFigures store = bench_store(dir, bytes, plan);
    report_store(store, plan);
    std::fflush(stdout);
    set_tool_threads(plan.tool_threads);
    const Figure compaction = bench_compaction(dir, bytes, plan.runs);
    report("d of a volume's first file (MB moved, MB copied):", "is6cab d", "plain copy",
           compaction);
    const Figure every = bench_many(dir, bytes, "*", plan.runs);
    report("d of every file of a volume (MB of the volume):", "is6cab d *", "plain copy", every);
    const Figure second = bench_many(dir, bytes, "b*", plan.runs);
    report("d of every second file of a volume (MB of the volume):", "is6cab d b*", "plain copy",
           second);

    print_context("end");
    if (args.keep) {
        std::printf("work kept in %s\n", dir.c_str());
    } else {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return 0;
}
