// Extraction benchmark: times `is6cab x -o data1.hdr * out1/` against a bare loop in this
// program that does the same work (read the stored bytes, expand the chunks, write the same
// files), and checks that both produce the same bytes. Also times `is6cab i -o data1.hdr`,
// which reads and expands the same data and checks its MD5 digests without writing. All of
// it twice: on a mixed set of large and small files, then on a set of small files only.
//
//     bench_extract [MB] [directory] [--keep]
//
// MB is the amount of plain data in the mixed set (default 512; the small files make a
// quarter of it); the sets and the output trees live in a fresh directory under `directory`
// (default $TMPDIR or /tmp), removed at the end unless --keep is given (to profile the tool
// on the same sets afterwards).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.hpp"
#include "builder/cab_builder.hpp"

namespace fs = std::filesystem;
using namespace is6cab::testing;
using namespace is6cab::bench;

namespace {

// The tool's buffer sizes: the ZData data buffer and the plain copy buffer.
constexpr std::size_t DATA_BUFFER_SIZE = 32000;
constexpr std::size_t COPY_BUFFER_SIZE = 256 * 1024;
constexpr int RUNS = 5;  // the machine may be shared: more tries, best kept
constexpr std::uint16_t VOLUMES = 6;

enum class Kind { text, code, random };

struct Planned {
    FileSpec desc;
    std::uint64_t hash = 0;  // of the plain bytes
    std::string path;        // relative to the output root, with '/'
};

// The set: files of log-uniform sizes from 4 KB up, over six volumes, three split at volume
// boundaries and one big plain file running through a whole volume.
std::vector<Planned> plan_files(std::uint64_t total, std::vector<std::string>& dirs) {
    dirs = {"", "bin", "doc", "lib\\x86", "lib\\x86\\deep\\er", "data\\media"};
    const std::uint16_t dir_of[3][2] = {{0, 2}, {1, 3}, {5, 4}};
    const char* ext[3] = {".txt", ".dll", ".dat"};
    Rng rng{0x9E3779B97F4A7C15ULL};

    const std::uint64_t spanning_size = std::max<std::uint64_t>(total / 16, 3 << 20);
    const std::uint64_t rest = total - std::min(total, spanning_size);
    const double lo = std::log(4096.0);
    const double hi =
        std::log(static_cast<double>(std::clamp<std::uint64_t>(rest / 10, 64 << 10, 24ULL << 20)));

    std::vector<Planned> files;
    std::uint64_t sum = 0;
    while (sum < rest) {
        const auto size = std::min<std::uint64_t>(
            rest - sum, static_cast<std::uint64_t>(
                            std::exp(lo + (hi - lo) * (rng.below(1 << 20) / 1048576.0))));
        const std::uint32_t k = rng.below(100);
        const Kind kind = k < 40 ? Kind::text : k < 75 ? Kind::code : Kind::random;
        Planned p;
        FileSpec& f = p.desc;
        f.name = std::to_string(files.size());
        f.name.insert(0, 1, 'f');
        f.name += ext[static_cast<int>(kind)];
        f.directory = dir_of[static_cast<int>(kind)][rng.below(2)];
        f.data = kind == Kind::text   ? make_text(size, rng)
                 : kind == Kind::code ? make_code(size, rng)
                                      : pseudo_random_bytes(size, rng.below(1u << 31));
        // Incompressible data is mostly stored plain, as real sets do; text and code rarely.
        const bool plain = kind == Kind::random ? rng.below(5) != 0 : rng.below(20) == 0;
        f.storage = plain ? Storage::plain : Storage::compressed;
        f.attributes = rng.below(10) == 0 ? 0x21 : 0x20;  // some read-only
        sum += size;
        files.push_back(std::move(p));
    }

    // Volumes 1 to 4 and 6 share the small files in table order; volume 5 holds only the
    // middle piece of the spanning file.
    const std::uint16_t order[] = {1, 2, 3, 4, 6};
    std::uint64_t seen = 0;
    std::map<std::uint16_t, std::size_t> last_big;  // per volume: last file over 64 KB
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileSpec& f = files[i].desc;
        f.volume = order[std::min<std::uint64_t>(4, seen * 5 / std::max<std::uint64_t>(rest, 1))];
        seen += f.data.size();
        if (f.data.size() > (64 << 10)) last_big[f.volume] = i;
    }
    // Split the last big file of volumes 1 to 3 into the next volume.
    for (std::uint16_t v = 1; v <= 3; ++v) {
        auto it = last_big.find(v);
        if (it == last_big.end()) continue;
        FileSpec& f = files[it->second].desc;
        const std::uint64_t stored =
            f.storage == Storage::compressed ? zdata_compress(f.data).size() : f.data.size();
        f.split = {stored / 2 + v};  // odd places, inside a chunk
    }
    Planned span;
    span.desc.name = "spanning.bin";
    span.desc.directory = 5;
    span.desc.data = pseudo_random_bytes(spanning_size, 77);
    span.desc.storage = Storage::plain;
    span.desc.volume = 4;
    span.desc.split = {spanning_size / 3, spanning_size / 3};
    files.push_back(std::move(span));

    return files;
}

// What both extractors need of a file once the set is written.
struct Target {
    std::string path;
    bool compressed = false;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::uint16_t dos_date = 0, dos_time = 0;
    bool read_only = false;
    std::vector<FileLayout::Piece> pieces;
};

const std::vector<std::string> EXTRACT_WORDS = {"x", "-o", "data1.hdr", "*", "out1/"};
const std::vector<std::string> CHECK_WORDS = {"i", "-o", "data1.hdr"};

// Stored bytes of one file, read across its pieces in large blocks.
class PieceReader {
  public:
    PieceReader(const std::vector<int>& volumes, const std::vector<FileLayout::Piece>& pieces)
        : volumes_(volumes), pieces_(pieces), buffer_(COPY_BUFFER_SIZE) {}

    // Up to `max` bytes, straight from the volumes into `out`; 0 at the end.
    std::size_t read(std::uint8_t* out, std::size_t max) {
        while (piece_ < pieces_.size() && done_ == pieces_[piece_].size) {
            ++piece_;
            done_ = 0;
        }
        if (piece_ == pieces_.size()) return 0;
        const FileLayout::Piece& p = pieces_[piece_];
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, p.size - done_));
        const ssize_t got = pread(volumes_[p.volume], out, n, static_cast<off_t>(p.offset + done_));
        if (got <= 0) die("volume read failed");
        done_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }

    // Exactly n bytes (n <= the buffer), in the internal buffer; nullptr when the data ends.
    const std::uint8_t* take(std::size_t n) {
        if (end_ - begin_ < n) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
            while (end_ < n) {
                const std::size_t got = read(buffer_.data() + end_, buffer_.size() - end_);
                if (got == 0) return nullptr;
                end_ += got;
            }
        }
        const std::uint8_t* at = buffer_.data() + begin_;
        begin_ += n;
        return at;
    }

  private:
    const std::vector<int>& volumes_;
    const std::vector<FileLayout::Piece>& pieces_;
    std::size_t piece_ = 0;
    std::uint64_t done_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

time_t dos_seconds(std::uint16_t date, std::uint16_t time) {
    struct tm t {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    return timegm(&t);
}

// The floor: the least work that gives the same files. Volumes stay open for the whole run.
Timing run_floor(const fs::path& dir, const std::vector<Target>& targets,
                 const std::vector<fs::path>& volume_paths) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<int> volumes(volume_paths.size() + 1, -1);
    for (std::size_t v = 0; v < volume_paths.size(); ++v) {
        volumes[v + 1] = open(volume_paths[v].c_str(), O_RDONLY | O_CLOEXEC);
        if (volumes[v + 1] < 0) die("cannot open " + volume_paths[v].string());
    }
    std::vector<std::uint8_t> data(std::max(DATA_BUFFER_SIZE, COPY_BUFFER_SIZE));
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) die("inflateInit2 failed");
    std::set<std::string> made;
    const fs::path root = dir / "out2";

    for (const Target& t : targets) {
        const fs::path path = root / t.path;
        const std::string parent = path.parent_path().string();
        if (made.insert(parent).second) fs::create_directories(parent);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) die("cannot create " + path.string());
        PieceReader in(volumes, t.pieces);
        if (t.compressed) {
            // Chunks: u16 length, then an independent raw deflate stream.
            while (const std::uint8_t* field = in.take(2)) {
                const std::size_t length = field[0] | field[1] << 8;
                if (length == 0) break;
                const std::uint8_t* chunk = in.take(length);
                if (!chunk) die("chunk runs past the data");
                inflateReset(&z);
                z.next_in = const_cast<std::uint8_t*>(chunk);
                z.avail_in = static_cast<uInt>(length);
                int rc = Z_OK;
                while (rc == Z_OK) {
                    z.next_out = data.data();
                    z.avail_out = DATA_BUFFER_SIZE;
                    rc = inflate(&z, Z_NO_FLUSH);
                    write_all(fd, data.data(), DATA_BUFFER_SIZE - z.avail_out);
                }
            }
        } else {
            while (const std::size_t n = in.read(data.data(), COPY_BUFFER_SIZE))
                write_all(fd, data.data(), n);
        }
        close(fd);
        const time_t s = dos_seconds(t.dos_date, t.dos_time);
        const struct timespec times[2] = {{s, 0}, {s, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        if (t.read_only) chmod(path.c_str(), 0444);
    }
    inflateEnd(&z);
    for (int fd : volumes)
        if (fd >= 0) close(fd);
    const double wall = seconds_since(t0);
    getrusage(RUSAGE_SELF, &after);
    return {.wall = wall, .cpu = cpu_seconds(after) - cpu_seconds(before)};
}

// Size and hash of a file, read in 1 MiB blocks.
std::pair<std::uint64_t, std::uint64_t> size_and_hash(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {~0ULL, 0};
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t size = 0, hash = 1469598103934665603ULL;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
        hash = fnv1a(buffer.data(), static_cast<std::size_t>(n), hash);
        size += static_cast<std::uint64_t>(n);
    }
    close(fd);
    return {size, hash};
}

// Both trees must hold every file with its plain size and bytes (by hash), and nothing more.
void verify(const fs::path& dir, const std::vector<Target>& targets) {
    for (const char* tree : {"out1", "out2"}) {
        std::size_t regular = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir / tree))
            regular += e.is_regular_file();
        if (regular != targets.size())
            die(std::string(tree) + " holds " + std::to_string(regular) + " files, expected " +
                std::to_string(targets.size()));
        for (const Target& t : targets) {
            const auto [size, hash] = size_and_hash(dir / tree / t.path);
            if (size != t.size || hash != t.hash)
                die(std::string(tree) + "/" + t.path + " differs from the plain data");
        }
    }
}

void remove_tree(const fs::path& tree) {
    std::error_code ignored;
    // Read-only files were made so on purpose; they must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(tree, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(tree, ignored);
}

// Many small files: 8 to 64 KB of text and machine code, compressed, with now and then an
// incompressible one stored plainly, all in one volume. Here the time between files counts.
std::vector<Planned> plan_small_files(std::uint64_t total, std::vector<std::string>& dirs) {
    dirs = {"", "bin", "doc"};
    Rng rng{0xD1B54A32D192ED03ULL};
    std::vector<Planned> files;
    for (std::uint64_t sum = 0; sum < total;) {
        const std::size_t size = (8 << 10) + rng.below(56 << 10);
        const std::uint32_t k = rng.below(100);
        Planned p;
        FileSpec& f = p.desc;
        f.name = std::to_string(files.size());
        f.name.insert(0, 1, 's');
        f.name += k < 50 ? ".txt" : k < 90 ? ".dll" : ".dat";
        f.directory = static_cast<std::uint16_t>(rng.below(3));
        f.data = k < 50   ? make_text(size, rng)
                 : k < 90 ? make_code(size, rng)
                          : pseudo_random_bytes(size, rng.below(1u << 31));
        f.storage = k < 90 ? Storage::compressed : Storage::plain;
        sum += size;
        files.push_back(std::move(p));
    }
    return files;
}

// The set written to `dir` and what both extractors need of its files.
struct WrittenSet {
    std::vector<Target> targets;
    std::vector<fs::path> volume_paths;
    std::uint64_t plain = 0;  // bytes
};

WrittenSet write_planned(const fs::path& dir, std::vector<Planned> planned,
                         std::vector<std::string> directories) {
    const auto t0 = std::chrono::steady_clock::now();
    SetSpec desc;
    desc.directories = std::move(directories);
    for (Planned& p : planned) {
        p.hash = fnv1a(p.desc.data.data(), p.desc.data.size());
        std::string path = desc.directories[p.desc.directory];
        std::replace(path.begin(), path.end(), '\\', '/');
        p.path = path.empty() ? p.desc.name : path + "/" + p.desc.name;
        desc.files.push_back(std::move(p.desc));
    }
    desc.groups = {{.name = "Program Files",
                    .first_file = 0,
                    .last_file = static_cast<std::uint32_t>(desc.files.size() - 1)}};
    const BuiltSet built = write_set(desc, dir);
    WrittenSet set;
    set.volume_paths = built.volumes;
    std::size_t compressed = 0, split = 0;
    for (std::size_t i = 0; i < desc.files.size(); ++i) {
        const FileSpec& f = desc.files[i];
        set.targets.push_back({.path = planned[i].path,
                               .compressed = f.storage == Storage::compressed,
                               .size = f.data.size(),
                               .hash = planned[i].hash,
                               .dos_date = f.dos_date,
                               .dos_time = f.dos_time,
                               .read_only = (f.attributes & 1) != 0,
                               .pieces = built.layout.files[i].pieces});
        set.plain += f.data.size();
        compressed += f.storage == Storage::compressed;
        split += !f.split.empty();
    }
    std::uint64_t stored = 0;
    for (const fs::path& v : set.volume_paths) stored += fs::file_size(v);
    std::printf(
        "%zu files (%zu compressed, %zu split), %zu volumes, %.1f MB plain, %.1f MB stored, "
        "built in %.1f s\n",
        set.targets.size(), compressed, split, set.volume_paths.size(), set.plain / 1048576.0,
        stored / 1048576.0, seconds_since(t0));
    std::fflush(stdout);
    return set;
}

struct Figures {
    Timing tool_one, tool, floor, check;
};

// One untimed run of each warms the page cache; then the best of RUNS, alternating.
Figures measure(const fs::path& dir, const WrittenSet& set) {
    run_tool(dir, EXTRACT_WORDS);
    run_floor(dir, set.targets, set.volume_paths);
    verify(dir, set.targets);

    // The tool on one thread (libdeflate alone), then with all processors.
    Figures f;
    for (int run = 0; run < RUNS; ++run) {
        remove_tree(dir / "out1");
        sync();  // no write-back of the last tree during the timed run
        set_tool_threads(1);
        f.tool_one.keep_best(run_tool(dir, EXTRACT_WORDS));
        set_tool_threads(0);
        remove_tree(dir / "out1");
        sync();
        f.tool.keep_best(run_tool(dir, EXTRACT_WORDS));
        remove_tree(dir / "out2");
        sync();
        f.floor.keep_best(run_floor(dir, set.targets, set.volume_paths));
        sync();  // the check writes nothing: no write-back of the floor's tree either
        f.check.keep_best(run_tool(dir, CHECK_WORDS));
    }
    verify(dir, set.targets);
    return f;
}

void report(const char* name, const WrittenSet& set, const Figures& f) {
    const double mb = set.plain / 1048576.0;
    std::printf("%s: %zu files, %.1f MB plain, best of %d; ratio = floor time / tool time\n", name,
                set.targets.size(), mb, RUNS);
    const auto line = [&](const char* what, const Timing& t) {
        std::printf("  %-34s %.3f s (cpu %.3f s) %7.1f MB/s  ratio %.2f (cpu %.2f)\n", what, t.wall,
                    t.cpu, mb / t.wall, f.floor.wall / t.wall, f.floor.cpu / t.cpu);
    };
    line("floor: zlib loop, one thread", f.floor);
    line("tool: libdeflate, one thread", f.tool_one);
    line("tool: libdeflate, all processors", f.tool);
    std::printf("  check (i): %.3f s (cpu %.3f s), %.1f MB/s\n", f.check.wall, f.check.cpu,
                mb / f.check.wall);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchArgs args = parse_bench_args(argc, argv, 512);
    const fs::path mixed_dir = args.dir / "mixed", small_dir = args.dir / "small";
    fs::create_directories(mixed_dir);
    fs::create_directories(small_dir);

    std::printf("building a set of %llu MB in %s ...\n",
                static_cast<unsigned long long>(args.megabytes), mixed_dir.c_str());
    std::vector<std::string> dirs;
    std::vector<Planned> planned = plan_files(args.megabytes << 20, dirs);
    WrittenSet mixed = write_planned(mixed_dir, std::move(planned), std::move(dirs));
    const Figures mixed_figures = measure(mixed_dir, mixed);
    if (!args.keep) remove_tree(mixed_dir);

    const std::uint64_t small_megabytes = std::max<std::uint64_t>(1, args.megabytes / 4);
    std::printf("building a set of %llu MB of small files in %s ...\n",
                static_cast<unsigned long long>(small_megabytes), small_dir.c_str());
    planned = plan_small_files(small_megabytes << 20, dirs);
    WrittenSet small = write_planned(small_dir, std::move(planned), std::move(dirs));
    const Figures small_figures = measure(small_dir, small);

    if (args.keep)
        std::printf("sets kept in %s\n", args.dir.c_str());
    else
        remove_tree(args.dir);
    report("mixed set", mixed, mixed_figures);
    report("small files", small, small_figures);
    return 0;
}
