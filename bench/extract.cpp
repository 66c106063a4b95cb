// Extraction benchmark: times `is6cab x -o data1.hdr * out1/` against floors in this program
// that do the same work (read the stored bytes, expand the chunks, write the same files) and
// checks that all of them produce the same bytes. The floors: libdeflate's whole-chunk inflate
// on a pool of threads with the MD5 of the output on another thread, on one thread and on
// every processor the run may use (what the machine can do at best), and the old one-thread
// zlib loop. Also times `is6cab i -o data1.hdr`, which reads and expands the same data and
// checks its MD5 digests without writing. All of it twice: on a mixed set of large and small
// files, then on a set of small files only.
//
//     bench_extract [MB] [directory] [--keep] [--runs N] [--cpus LIST] [--tool-threads N]
//
// MB is the amount of plain data in the mixed set (default 512; the small files make a
// quarter of it); the sets and the output trees live in a fresh directory under `directory`
// (default $TMPDIR or /tmp), removed at the end unless --keep is given (to profile the tool
// on the same sets afterwards). --runs: timed runs of each side (default 5, the median kept);
// --cpus: the processors the whole run keeps to, as under `taskset -c LIST`; --tool-threads:
// IS6CAB_THREADS for the tool's runs on all processors.

#include <fcntl.h>
#include <libdeflate.h>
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
#include "floor_pipeline.hpp"
#include "stream/md5.hpp"

namespace fs = std::filesystem;
using namespace is6cab::testing;
using namespace is6cab::bench;

namespace {

// The tool's buffer sizes: the ZData data buffer, the plain copy buffer, and the output room
// its threads inflate a whole chunk into.
constexpr std::size_t DATA_BUFFER_SIZE = 32000;
constexpr std::size_t COPY_BUFFER_SIZE = 256 * 1024;
constexpr std::size_t EXPANDED_CHUNK_ROOM = 131072;
constexpr int RUNS = 5;        // timed runs of each side by default; the median is kept
constexpr double GOAL = 0.85;  // the tool's share of the libdeflate floor to reach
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
    is6cab::Md5Result md5{};  // of the plain bytes, which the pool floor checks
    std::uint16_t dos_date = 0, dos_time = 0;
    bool read_only = false;
    std::vector<FileLayout::Piece> pieces;
};

const std::vector<std::string> EXTRACT_WORDS = {"x", "-o", "data1.hdr", "*", "out1/"};
const std::vector<std::string> CHECK_WORDS = {"i", "-o", "data1.hdr"};

// Stored bytes of one file, read across its pieces in large blocks through `buffer` (of
// COPY_BUFFER_SIZE bytes), which one reader after the other may share.
class PieceReader {
  public:
    PieceReader(const std::vector<int>& volumes, const std::vector<FileLayout::Piece>& pieces,
                std::vector<std::uint8_t>& buffer)
        : volumes_(volumes), pieces_(pieces), buffer_(buffer) {}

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
        const std::uint8_t* at = peek(n);
        if (at) begin_ += n;
        return at;
    }

    // The same without taking them: the next take or peek may move them.
    const std::uint8_t* peek(std::size_t n) {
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
        return buffer_.data() + begin_;
    }

    // Whether another chunk follows (a length of 0 ends the chunks too).
    bool chunk_follows() {
        const std::uint8_t* field = peek(2);
        return field && (field[0] | field[1] << 8) != 0;
    }

  private:
    const std::vector<int>& volumes_;
    const std::vector<FileLayout::Piece>& pieces_;
    std::size_t piece_ = 0;
    std::uint64_t done_ = 0;
    std::vector<std::uint8_t>& buffer_;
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

// The old floor, kept for continuity: one thread, zlib, one write a chunk. Volumes stay open
// for the whole run.
Timing run_zlib_floor(const fs::path& dir, const std::vector<Target>& targets,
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
        std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);  // a new one for each file
        PieceReader in(volumes, t.pieces, buffer);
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

std::vector<int> open_volumes(const std::vector<fs::path>& volume_paths) {
    std::vector<int> volumes(volume_paths.size() + 1, -1);
    for (std::size_t v = 0; v < volume_paths.size(); ++v) {
        volumes[v + 1] = open(volume_paths[v].c_str(), O_RDONLY | O_CLOEXEC);
        if (volumes[v + 1] < 0) die("cannot open " + volume_paths[v].string());
    }
    return volumes;
}

// The pool floor's writer: opens each file at its first slot (making its directories once),
// gathers its bytes in a large buffer, and at its last slot sets its times and read-only bit
// on the open file and closes it.
class FloorWriter {
  public:
    FloorWriter(const fs::path& root, const std::vector<Target>& targets)
        : root_(root), targets_(targets), buffer_(COPY_BUFFER_SIZE) {}

    void write(const FloorSlot& slot) {
        const Target& t = targets_[slot.item];
        if (slot.first) {
            const fs::path path = root_ / t.path;
            const std::string parent = path.parent_path().string();
            if (made_.insert(parent).second) fs::create_directories(parent);
            fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd_ < 0) die("cannot create " + path.string());
        }
        const std::uint8_t* bytes = slot.result();
        const std::size_t size = slot.result_size();
        if (used_ + size > buffer_.size()) flush();
        if (size >= buffer_.size()) {
            write_all(fd_, bytes, size);
        } else {
            std::memcpy(buffer_.data() + used_, bytes, size);
            used_ += size;
        }
        if (slot.last) {
            flush();
            const time_t s = dos_seconds(t.dos_date, t.dos_time);
            const struct timespec times[2] = {{s, 0}, {s, 0}};
            futimens(fd_, times);
            if (t.read_only) fchmod(fd_, 0444);
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    void flush() {
        write_all(fd_, buffer_.data(), used_);
        used_ = 0;
    }

    const fs::path root_;
    const std::vector<Target>& targets_;
    std::set<std::string> made_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    int fd_ = -1;
};

// The floor of what the machine can do: the stored bytes read in order on this thread, each
// chunk inflated whole by libdeflate on a pool of `threads` threads, the files written in
// order on one more thread and their MD5 digests taken and checked on another. On one thread
// all of it is done here, chunk after chunk.
Timing run_pool_floor(const fs::path& root, const std::vector<Target>& targets,
                      const std::vector<fs::path>& volume_paths, unsigned threads) {
    return own_time([&] {
        const std::vector<int> volumes = open_volumes(volume_paths);
        std::vector<libdeflate_decompressor*> inflaters(std::max(1u, threads));
        for (auto& inflater : inflaters)
            if (!(inflater = libdeflate_alloc_decompressor())) die("no libdeflate decompressor");
        FloorWriter writer(root, targets);
        is6cab::Md5Digest md5{};
        std::size_t mismatches = 0;
        FloorStages stages{
            .work =
                [&](FloorSlot& slot, unsigned worker) {
                    std::size_t taken = 0, produced = 0;
                    if (libdeflate_deflate_decompress_ex(
                            inflaters[worker], slot.input.get(), slot.input_size, slot.output.get(),
                            slot.output_capacity, &taken, &produced) != LIBDEFLATE_SUCCESS)
                        die("a chunk did not inflate");
                    slot.output_size = produced;
                },
            .write = [&](const FloorSlot& slot) { writer.write(slot); },
            .digest =
                [&](const FloorSlot& slot) {
                    if (slot.first) is6cab::md5_init(md5);
                    is6cab::md5_update(md5, slot.result(), slot.result_size());
                    if (!slot.last) return;
                    is6cab::Md5Result digest{};
                    is6cab::md5_final(digest, md5);
                    mismatches += digest != targets[slot.item].md5;
                }};

        FloorPipeline pipeline(threads, COPY_BUFFER_SIZE, EXPANDED_CHUNK_ROOM, std::move(stages));
        std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Target& t = targets[i];
            PieceReader in(volumes, t.pieces, buffer);
            bool first = true;
            // Plain data passes through in large blocks; compressed data goes a chunk a slot.
            bool more = t.compressed ? in.chunk_follows() : t.size > 0;
            std::uint64_t plain_left = t.size;
            if (!more) {  // an empty file still opens and closes
                FloorSlot& slot = pipeline.next();
                slot.input_size = 0;
                slot.pass = slot.first = slot.last = true;
                slot.item = i;
                pipeline.hand_over();
            }
            while (more) {
                FloorSlot& slot = pipeline.next();
                if (t.compressed) {
                    const std::uint8_t* field = in.take(2);
                    const std::size_t length = field[0] | field[1] << 8;
                    const std::uint8_t* chunk = in.take(length);
                    if (!chunk) die("chunk runs past the data");
                    std::memcpy(slot.input.get(), chunk, length);
                    slot.input_size = length;
                    more = in.chunk_follows();
                } else {
                    const auto want = static_cast<std::size_t>(
                        std::min<std::uint64_t>(plain_left, COPY_BUFFER_SIZE));
                    std::size_t got = 0;
                    while (got < want) {
                        const std::size_t n = in.read(slot.input.get() + got, want - got);
                        if (n == 0) die("plain data ends early");
                        got += n;
                    }
                    slot.input_size = got;
                    plain_left -= got;
                    more = plain_left > 0;
                }
                slot.pass = !t.compressed;
                slot.first = first;
                slot.last = !more;
                slot.item = i;
                pipeline.hand_over();
                first = false;
            }
        }
        pipeline.finish();
        for (libdeflate_decompressor* inflater : inflaters) libdeflate_free_decompressor(inflater);
        for (int fd : volumes)
            if (fd >= 0) close(fd);
        if (mismatches != 0) die(std::to_string(mismatches) + " files of the floor differ in MD5");
    });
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

// The trees: the tool's, the zlib loop's, and the pool floor's on one thread and on all.
const char* const TREES[] = {"out1", "out2", "out3", "out4"};

// Every tree must hold every file with its plain size and bytes (by hash), and nothing more.
void verify(const fs::path& dir, const std::vector<Target>& targets) {
    for (const char* tree : TREES) {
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
    std::vector<is6cab::Md5Result> digests;
    for (Planned& p : planned) {
        p.hash = fnv1a(p.desc.data.data(), p.desc.data.size());
        is6cab::Md5Digest md5{};
        is6cab::md5_init(md5);
        is6cab::md5_update(md5, p.desc.data.data(), p.desc.data.size());
        is6cab::md5_final(digests.emplace_back(), md5);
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
                               .md5 = digests[i],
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
    Samples tool_one, tool, zlib, pool_one, pool, check;
};

void extract_with_tool(const fs::path& dir, Samples& samples, unsigned threads) {
    remove_tree(dir / "out1");
    sync();  // no write-back of the last tree during the timed run
    set_tool_threads(threads);
    samples.add(run_tool(dir, EXTRACT_WORDS));
}

template <class Floor>
void extract_with_floor(const fs::path& dir, const char* tree, Samples& samples,
                        const Floor& floor) {
    remove_tree(dir / tree);
    sync();
    samples.add(floor());
}

// One untimed run of each warms the page cache; then plan.runs rounds, each running every side
// once in turn; the median of each side is kept.
Figures measure(const fs::path& dir, const WrittenSet& set, const RunPlan& plan) {
    const auto zlib = [&] { return run_zlib_floor(dir, set.targets, set.volume_paths); };
    const auto pool_one = [&] {
        return run_pool_floor(dir / "out3", set.targets, set.volume_paths, 1);
    };
    const auto pool = [&] {
        return run_pool_floor(dir / "out4", set.targets, set.volume_paths, plan.cpus);
    };
    Figures warm;
    extract_with_tool(dir, warm.tool, plan.tool_threads);
    extract_with_floor(dir, "out2", warm.zlib, zlib);
    extract_with_floor(dir, "out3", warm.pool_one, pool_one);
    extract_with_floor(dir, "out4", warm.pool, pool);
    verify(dir, set.targets);

    Figures f;
    for (int run = 0; run < plan.runs; ++run) {
        extract_with_tool(dir, f.tool_one, 1);  // libdeflate alone
        extract_with_tool(dir, f.tool, plan.tool_threads);
        extract_with_floor(dir, "out2", f.zlib, zlib);
        extract_with_floor(dir, "out3", f.pool_one, pool_one);
        extract_with_floor(dir, "out4", f.pool, pool);
        sync();  // the check writes nothing: no write-back of the floor's tree either
        set_tool_threads(plan.tool_threads);
        f.check.add(run_tool(dir, CHECK_WORDS));
    }
    verify(dir, set.targets);
    return f;
}

void report(const char* name, const WrittenSet& set, const Figures& f, const RunPlan& plan) {
    const double mb = set.plain / 1048576.0;
    std::printf("%s: %zu files, %.1f MB plain; median of %zu alternating runs; %s\n", name,
                set.targets.size(), mb, f.tool.count(), plan.where().c_str());
    const std::string all = std::to_string(plan.cpus) + " threads";
    const std::string tool_all = std::to_string(plan.tool_uses) + " threads";
    print_side("floor: libdeflate pool + MD5 thread + write, 1 thread", f.pool_one, mb);
    print_side("floor: libdeflate pool + MD5 thread + write, " + all, f.pool, mb);
    print_side("floor (old): zlib loop, 1 thread", f.zlib, mb);
    print_side("tool, 1 thread (IS6CAB_THREADS=1)", f.tool_one, mb);
    print_side("tool, " + plan.tool_all(), f.tool, mb);
    print_side("check (i), threads as the tool's above", f.check, mb);
    std::printf("  fraction of floor = floor time / tool time (1.0 = as fast as the floor)\n");
    print_fraction("tool 1 thread vs libdeflate floor 1 thread", f.pool_one, f.tool_one, GOAL);
    print_fraction("tool " + tool_all + " vs libdeflate floor " + all, f.pool, f.tool, GOAL);
    print_fraction("tool 1 thread vs zlib loop", f.zlib, f.tool_one, 0);
    print_fraction("tool " + tool_all + " vs zlib loop", f.zlib, f.tool, 0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchArgs args = parse_bench_args(argc, argv, 512, RUNS);
    const RunPlan plan = plan_of(args);
    print_context("start");
    std::printf("%u cpus; the tool on all of them uses %u threads; %d timed runs of each side\n",
                plan.cpus, plan.tool_uses, plan.runs);
    const fs::path mixed_dir = args.dir / "mixed", small_dir = args.dir / "small";
    fs::create_directories(mixed_dir);
    fs::create_directories(small_dir);

    std::printf("building a set of %llu MB in %s ...\n",
                static_cast<unsigned long long>(args.megabytes), mixed_dir.c_str());
    std::vector<std::string> dirs;
    std::vector<Planned> planned = plan_files(args.megabytes << 20, dirs);
    WrittenSet mixed = write_planned(mixed_dir, std::move(planned), std::move(dirs));
    const Figures mixed_figures = measure(mixed_dir, mixed, plan);
    if (!args.keep) remove_tree(mixed_dir);

    const std::uint64_t small_megabytes = std::max<std::uint64_t>(1, args.megabytes / 4);
    std::printf("building a set of %llu MB of small files in %s ...\n",
                static_cast<unsigned long long>(small_megabytes), small_dir.c_str());
    planned = plan_small_files(small_megabytes << 20, dirs);
    WrittenSet small = write_planned(small_dir, std::move(planned), std::move(dirs));
    const Figures small_figures = measure(small_dir, small, plan);

    if (args.keep)
        std::printf("sets kept in %s\n", args.dir.c_str());
    else
        remove_tree(args.dir);
    print_context("end");
    report("mixed set", mixed, mixed_figures, plan);
    report("small files", small, small_figures, plan);
    return 0;
}
