// Single-volume conversion benchmark: `is6cab s` moving MB megabytes of stored data from
// volumes 3 to 6 behind volume 2's data, against a bare loop over a copy of the same set
// that appends the same pieces to volume 2 through a 1 MiB buffer (read, write), the way the
// tool copies where the system has no in-file copy of its own, and removes each volume once
// its pieces are copied, as the tool does.
//
//     bench_convert [MB] [directory] [--keep] [--runs N] [--cpus LIST]
//
// MB is the amount of data that moves (default 64). The work lives in a fresh directory
// under `directory` (default $TMPDIR or /tmp), removed at the end unless --keep is given.
// --runs: timed runs of each side (default 3, the median kept); --cpus: the processors the
// run keeps to, as under `taskset -c LIST`.

#include <malloc.h>

#include <array>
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
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace is6cab::testing;
using namespace is6cab::bench;

namespace {

constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;
constexpr int RUNS = 3;  // timed runs of each side by default; the median is kept
constexpr int VOLUMES = 6;

struct Piece {
    fs::path volume;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The floor: each piece appended to `target` in 1 MiB reads and writes; a volume is removed
// after its last piece.
void append_floor(const std::vector<Piece>& pieces, const fs::path& target) {
    const int out = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out < 0) die("cannot open " + target.string());
    std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
    for (const Piece& piece : pieces) {
        const int in = open(piece.volume.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) die("cannot open " + piece.volume.string());
        for (std::uint64_t done = 0; done < piece.size;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), piece.size - done));
            if (pread(in, buffer.data(), n, static_cast<off_t>(piece.offset + done)) !=
                static_cast<ssize_t>(n))
                die("short read of " + piece.volume.string());
            write_all(out, buffer.data(), n);
            done += n;
        }
        close(in);
        if (&piece == &pieces.back() || (&piece + 1)->volume != piece.volume)
            fs::remove(piece.volume);
    }
    close(out);
}

// Volume 1 holds the engine, volume 2 a small file and the start of a file that runs on
// into volume 3; volumes 3 to 6 hold plain files of about `bytes` / 4 each, one of them
// running through a whole volume.
SetSpec make_set(std::size_t bytes) {
    SetSpec desc;
    desc.files = {{.name = "engine.dll", .data = pseudo_random_bytes(1 << 20, 1)},
                  {.name = "setup.ini", .data = pseudo_random_bytes(4096, 2), .volume = 2}};
    const std::size_t part = bytes / 16;
    std::uint32_t seed = 10;
    const auto add = [&](std::uint16_t volume, std::size_t size,
                         std::vector<std::uint64_t> split = {}) {
        desc.files.push_back({.name = "part" + std::to_string(seed) + ".bin",
                              .data = pseudo_random_bytes(size, seed),
                              .storage = Storage::plain,
                              .volume = volume,
                              .split = std::move(split)});
        ++seed;
    };
    add(2, 2 * part, {part});  // half of it moves
    for (int i = 0; i < 3; ++i) add(3, part);
    add(3, 6 * part, {part, 4 * part});  // through volume 4 into volume 5
    for (int i = 0; i < 3; ++i) add(5, part);
    for (int i = 0; i < 3; ++i) add(VOLUMES, part);
    return desc;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchArgs args = parse_bench_args(argc, argv, 64, RUNS);
    const fs::path dir = args.dir, pristine = dir / "pristine", work = dir / "work",
                   floor_dir = dir / "floor";
    for (const fs::path& d : {pristine, work, floor_dir}) fs::create_directories(d);
    const std::size_t bytes =
        static_cast<std::size_t>(std::max<std::uint64_t>(2, args.megabytes) << 20);
    std::printf("working in %s, median of %d runs\n", dir.c_str(), args.runs);
    std::fflush(stdout);

    BuiltSet built = write_set(make_set(bytes), pristine);
    if (built.volumes.size() != VOLUMES) die("the set does not have its six volumes");
    // The set was built in memory (the layout keeps every file's stored form): give that
    // memory back, or every fork of this process that starts the tool copies its page tables,
    // and the tool's time grows with them.
    built.layout = {};
    malloc_trim(0);

    // The pieces that move, in the order the tool appends them: file by file in table order,
    // each file's pieces volume by volume (the piece that ends volume 2 stays).
    const FileTable table = read_file_table(read_file_bytes(built.header));
    std::vector<Block> blocks;
    for (const fs::path& volume : built.volumes)
        blocks.push_back(decode_block(read_range(volume, 0, BLOCK_SIZE)));
    std::vector<Piece> pieces;
    std::uint64_t moved = 0;
    for (std::uint32_t i = blocks[1].last_file_index; i < table.entries.size(); ++i) {
        const Entry& e = table.entries[i];
        std::uint64_t remaining = e.compressed_size;
        for (std::uint32_t v = e.volume; remaining > 0; ++v) {
            const Block& b = blocks[v - 1];
            Piece piece{floor_dir / built.volumes[v - 1].filename(), e.data_offset, remaining};
            if (b.first_file_index == i && (b.volume_info & FIRST_FILE_CONTINUED))
                piece = {piece.volume, b.first_file_offset, b.first_file_size_compressed};
            else if (b.last_file_index == i && (b.volume_info & LAST_FILE_CONTINUES))
                piece = {piece.volume, b.last_file_offset, b.last_file_size_compressed};
            remaining -= piece.size;
            if (v == 2) continue;
            pieces.push_back(piece);
            moved += piece.size;
        }
    }

    const std::vector<std::string> words = {"s", "-o", "data1.hdr"};
    // Each run starts from fresh copies of the set, made untimed.
    const auto restore = [&] {
        std::vector<fs::path> files = built.volumes;
        files.push_back(built.header);
        for (const fs::path& from : files)
            for (const fs::path& to : {work, floor_dir})
                fs::copy_file(from, to / from.filename(), fs::copy_options::overwrite_existing);
        sync();
    };

    Samples tool_runs, floor_runs;
    for (int run = 0; run <= args.runs; ++run) {
        restore();
        const Timing f = own_time([&] { append_floor(pieces, floor_dir / "data2.cab"); });
        sync();
        const Timing t = run_tool(work, words);
        if (run == 0) continue;  // warms the page cache
        tool_runs.add(t);
        floor_runs.add(f);
    }
    const Timing tool = tool_runs.median(), floor = floor_runs.median();

    // Behind its block (which now names the last file of the table) volume 2 is the floor's
    // copy, byte for byte, and volumes 3 and up are gone.
    for (std::size_t v = 2; v < built.volumes.size(); ++v)
        if (fs::exists(work / built.volumes[v].filename())) die("a volume above 2 is left");
    const fs::path floor_copy = floor_dir / "data2.cab";
    const std::uint64_t size = fs::file_size(floor_copy);
    if (fs::file_size(work / "data2.cab") != size ||
        read_range(work / "data2.cab", BLOCK_SIZE, size - BLOCK_SIZE) !=
            read_range(floor_copy, BLOCK_SIZE, size - BLOCK_SIZE) ||
        decode_block(read_range(work / "data2.cab", 0, BLOCK_SIZE)).last_file_index !=
            table.entries.size() - 1)
        die("volume 2 differs from the floor's copy");

    const double mb = moved / 1048576.0;
    std::printf("s: %.1f MB moved from volumes 3 to %d behind volume 2; median of %zu runs\n", mb,
                VOLUMES, tool_runs.count());
    std::printf("  tool  (is6cab s): %.3f s (cpu %.3f s), %.1f MB/s\n", tool.wall, tool.cpu,
                mb / tool.wall);
    std::printf("  floor (1 MiB read and write, remove): %.3f s (cpu %.3f s), %.1f MB/s\n",
                floor.wall, floor.cpu, mb / floor.wall);
    std::printf("  ratio tool/floor by MB/s: %.2f\n", floor.wall / tool.wall);

    if (args.keep) {
        std::printf("work kept in %s\n", dir.c_str());
    } else {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return 0;
}
