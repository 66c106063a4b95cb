// Editing benchmark, each figure against its floor:
//
// 1. `is6cab r` storing one large mixed disk file (text, machine code, already-compressed
//    bytes), on one thread and with all processors, against a bare zlib loop over the same
//    bytes that deflates each 32000-byte block at level 8 into a chunk, appends it to a file
//    and feeds the MD5;
// 2. `is6cab d` of the first file of a large volume (everything behind it moves down)
//    against one plain copy of that volume in 1 MiB pieces;
// 3. `is6cab d` of many files at once (every file, then every second file) of a volume of
//    about 100 KB per file, against the same plain copy of that volume.
//
// With each tool figure comes the bytes the tool passed to write calls (its wchar).
//
//     bench_edit [MB] [directory] [--keep]
//
// MB is the size of the disk file and of the volumes (default 48; 300 gives the full figure).
// The work lives in a fresh directory under `directory` (default $TMPDIR or /tmp), removed at
// the end unless --keep is given.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.hpp"
#include "builder/cab_builder.hpp"
#include "builder/records.hpp"
#include "builder/set_reader.hpp"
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
constexpr int RUNS = 3;                            // the machine may be shared: best kept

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

// The floor of the store: read a block, feed the MD5, deflate it into a chunk, append it.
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
    Timing tool, floor;
    Timing tool_one_thread;            // measured for storing only
    double tool_mb = 0, floor_mb = 0;  // the megabytes each side handles
    std::uint64_t tool_written = 0;    // bytes the tool passed to write calls in its last run
};

void keep_best(Figure& figure, const WrittenTiming& run) {
    figure.tool.keep_best(run.timing);
    figure.tool_written = run.written;
}

// r: a set whose last file (compressed) is replaced with `big.bin`; every run truncates the
// previous run's data and stores it again, so the set needs no restoring.
Figure bench_store(const fs::path& dir, std::size_t bytes) {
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

    is6cab::Md5Result floor_digest{};
    run_tool(work, words);
    store_floor(work / "big.bin", work / "floor.cab", floor_digest);
    Figure figure;
    for (int run = 0; run < RUNS; ++run) {
        sync();
        set_tool_threads(1);
        figure.tool_one_thread.keep_best(run_tool(work, words));
        set_tool_threads(0);
        sync();
        keep_best(figure, run_tool_counting_writes(work, words));
        sync();
        figure.floor.keep_best(
            own_time([&] { store_floor(work / "big.bin", work / "floor.cab", floor_digest); }));
    }

    // The tool's chunks (libdeflate's, not zlib's) read back with zlib to the same bytes,
    // with the floor's digest, in as many chunks.
    const ReadBackFile stored = read_back_set(work).files[2];
    const Entry& entry = stored.entry;
    const std::uint64_t floor_size = fs::file_size(work / "floor.cab");
    if (!(entry.flags & FLAG_COMPRESSED) || entry.expanded_size != bytes || stored.data != data ||
        entry.md5 != floor_digest)
        die("the tool's stored data does not read back to the disk file");
    std::printf("r: %.1f MB mixed, stored as %.1f MB of chunks (%.1f %%; zlib: %.1f %%)\n",
                bytes / 1048576.0, entry.compressed_size / 1048576.0,
                100.0 * entry.compressed_size / bytes, 100.0 * floor_size / bytes);
    figure.tool_mb = figure.floor_mb = bytes / 1048576.0;
    return figure;
}

// d: the first file (1 MiB) of a volume of `bytes`; each run starts from a fresh copy of the
// set, made untimed.
Figure bench_compaction(const fs::path& dir, std::size_t bytes) {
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
    for (int run = 0; run < RUNS; ++run) {
        restore();
        keep_best(figure, run_tool_counting_writes(work, words));
        sync();
        figure.floor.keep_best(own_time([&] { copy_floor(built.volumes[0], work / "copy.cab"); }));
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
Figure bench_many(const fs::path& dir, std::size_t bytes, const std::string& mask) {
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
    for (int run = 0; run < RUNS; ++run) {
        restore();
        keep_best(figure, run_tool_counting_writes(work, words));
        sync();
        figure.floor.keep_best(own_time([&] { copy_floor(volume, work / "copy.cab"); }));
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
    const double tool_rate = f.tool_mb / f.tool.wall, floor_rate = f.floor_mb / f.floor.wall;
    std::printf("%s\n", name);
    if (f.tool_one_thread.wall < 1e300) {
        const double one_rate = f.tool_mb / f.tool_one_thread.wall;
        std::printf("  tool  (%s, one thread): %.3f s (cpu %.3f s), %.1f MB/s, ratio %.2f\n", tool,
                    f.tool_one_thread.wall, f.tool_one_thread.cpu, one_rate, one_rate / floor_rate);
    }
    std::printf("  tool  (%s): %.3f s (cpu %.3f s), %.1f MB/s\n", tool, f.tool.wall, f.tool.cpu,
                tool_rate);
    std::printf("  floor (%s): %.3f s (cpu %.3f s), %.1f MB/s\n", floor, f.floor.wall, f.floor.cpu,
                floor_rate);
    std::printf("  ratio tool/floor by MB/s: %.2f\n", tool_rate / floor_rate);
    std::printf("  the tool passed %.1f MB to write calls\n", f.tool_written / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchArgs args = parse_bench_args(argc, argv, 48);
    const fs::path dir = args.dir;
    const std::uint64_t megabytes = std::max<std::uint64_t>(2, args.megabytes);
    const std::size_t bytes = static_cast<std::size_t>(megabytes << 20);
    std::printf("working in %s, %llu MB, best of %d runs\n", dir.c_str(),
                static_cast<unsigned long long>(megabytes), RUNS);
    std::fflush(stdout);

    const Figure store = bench_store(dir, bytes);
    const Figure compaction = bench_compaction(dir, bytes);
    report("r, storing one mixed disk file (MB of plain data):", "is6cab r",
           "read, MD5, deflate level 8, append", store);
    report("d of a volume's first file (MB moved, MB copied):", "is6cab d", "plain copy",
           compaction);
    const Figure every = bench_many(dir, bytes, "*");
    report("d of every file of a volume (MB of the volume):", "is6cab d *", "plain copy", every);
    const Figure second = bench_many(dir, bytes, "b*");
    report("d of every second file of a volume (MB of the volume):", "is6cab d b*", "plain copy",
           second);

    if (args.keep) {
        std::printf("work kept in %s\n", dir.c_str());
    } else {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return 0;
}
