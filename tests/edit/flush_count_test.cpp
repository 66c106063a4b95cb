// An edit flushes a fixed number of times, however many files it removes and however many
// stretches of data move: `d` of every second file and `z` of every file, on sets of 50 and
// 500 files over four volumes (the last file of each running on into the next), make as many
// flushes of files and of directories as each other. The data that stays moves, and is saved
// first, in pieces of a fixed size, not in one write for each file's data.

#include <gtest/gtest.h>

#include <mutex>

#include "builder/cab_builder.hpp"
#include "edit/interrupted_edits.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

class FlushCounter : public IoHooks {
  public:
    int before(const IoCall&) override { return 0; }
    void after(const IoCall& call) override {
        const std::lock_guard lock(mutex_);
        if (call.kind == IoCallKind::sync) ++files_;
        if (call.kind == IoCallKind::sync_directory) ++directories_;
        if (call.kind == IoCallKind::write) ++writes_;
    }
    std::pair<int, int> flushes() const {
        const std::lock_guard lock(mutex_);
        return {files_, directories_};
    }
    int writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

  private:
    mutable std::mutex mutex_;
    int files_ = 0;
    int directories_ = 0;
    int writes_ = 0;
};

// `count` small plain files, named a.. and b.. in turn, a quarter in each of four volumes.
void write_small_files(std::uint32_t count, const std::filesystem::path& dir) {
    SetSpec desc;
    for (std::uint32_t i = 0; i < count; ++i) {
        FileSpec file{.name = std::string(i % 2 ? "b" : "a") + std::to_string(i) + ".bin",
                      .data = pseudo_random_bytes(20 + i % 97, i + 1),
                      .storage = Storage::plain};
        file.volume = static_cast<std::uint16_t>(1 + i * 4 / count);
        desc.files.push_back(std::move(file));
    }
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (desc.files[i + 1].volume > desc.files[i].volume) desc.files[i].split = {10};
    desc.groups = {{.name = "All", .first_file = 0, .last_file = count - 1}};
    write_set(desc, dir);
}

struct Counts {
    std::pair<int, int> flushes;  // of files, of directories
    int writes;
};

Counts counts_of(const std::vector<std::string>& words, std::uint32_t count) {
    TempDir dir;
    write_small_files(count, dir.path());
    FlushCounter counter;
    InProcessResult run;
    {
        const ScopedIoHooks hooks(counter);
        run = run_in_process(dir.path(), words);
    }
    EXPECT_EQ(run.code, 0) << run.err;
    return {counter.flushes(), counter.writes()};
}

TEST(FlushCount, DoesNotGrowWithTheFilesAnEditRemoves) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"d", "-o", "data1.hdr", "b*"}, {"z", "-o", "data1.hdr", "*"}}) {
        SCOPED_TRACE(words[0]);
        const Counts small = counts_of(words, 50);
        const Counts large = counts_of(words, 500);
        EXPECT_GT(small.flushes.first, 0);
        EXPECT_EQ(small.flushes, large.flushes);
        // Whether a volume's first stretch moves at all is the set's doing: one write more or
        // less for each of the four volumes.
        EXPECT_LE(large.writes, small.writes + 4);
    }
}

}  // namespace
}  // namespace is6cab::testing
