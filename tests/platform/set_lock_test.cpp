// The set's lock on its own: which locks keep which out, that it is held by its own handle
// (the program's other opens and closes of the header leave it alone), that it follows the
// header when an edit renames a new one into place, and what it does with a header that is
// missing or no regular file.

#include "platform/set_lock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/file.hpp"
#include "platform/path.hpp"
#include "support/held_lock.hpp"
#include "support/posix_calls.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

using Outcome = SetLock::Outcome;

std::string program_form(const fs::path& path) {
    return to_internal_path(path.string());
}

struct Header {
    TempDir dir;
    fs::path path = dir / "data1.hdr";
    Header() { write_file_bytes(path, {1, 2, 3, 4}); }
};

TEST(SetLock, SharedLocksGoTogetherAnExclusiveOneStandsAlone) {
    struct Case {
        const char* name;
        std::optional<LockKind> held;  // by another handle
        LockKind wanted;
        Outcome outcome;
    };
    const Case cases[] = {
        {"shared on a free set", std::nullopt, LockKind::shared, Outcome::held},
        {"exclusive on a free set", std::nullopt, LockKind::exclusive, Outcome::held},
        {"shared beside shared", LockKind::shared, LockKind::shared, Outcome::held},
        {"exclusive beside shared", LockKind::shared, LockKind::exclusive, Outcome::in_use},
        {"shared beside exclusive", LockKind::exclusive, LockKind::shared, Outcome::in_use},
        {"exclusive beside exclusive", LockKind::exclusive, LockKind::exclusive, Outcome::in_use},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header header;
        std::optional<HeldLock> other;
        if (c.held) other.emplace(header.path, *c.held);
        SetLock lock;
        EXPECT_EQ(lock.take(program_form(header.path), c.wanted), c.outcome);
        EXPECT_EQ(lock.held(), c.outcome == Outcome::held);
        if (c.outcome != Outcome::held) continue;
        // What the lock taken keeps out, until it goes.
        EXPECT_EQ(could_lock(header.path, LockKind::shared), c.wanted == LockKind::shared);
        EXPECT_FALSE(could_lock(header.path, LockKind::exclusive));
        lock.release();
        if (!c.held) {
            EXPECT_TRUE(could_lock(header.path, LockKind::exclusive));
        }
    }
}

// fcntl locks would go with any close of the file by the process, such as the header handle
// that an edit closes once its new catalogue is in place.
TEST(SetLock, OtherOpensAndClosesOfTheHeaderKeepIt) {
    Header header;
    SetLock lock;
    ASSERT_EQ(lock.take(program_form(header.path), LockKind::exclusive), Outcome::held);
    for (OpenMode mode : {OpenMode::read_only, OpenMode::read_write}) {
        std::optional<File> file = File::open(program_form(header.path), mode);
        ASSERT_TRUE(file);
        file->close();
    }
    EXPECT_FALSE(could_lock(header.path, LockKind::shared));
    {
        SetLock moved = std::move(lock);
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(could_lock(header.path, LockKind::shared));
    }
    EXPECT_TRUE(could_lock(header.path, LockKind::exclusive));
}

// A reader that found a journal trades its shared lock for the exclusive one.
TEST(SetLock, TakingAgainLetsTheFirstLockGo) {
    Header header;
    SetLock lock;
    ASSERT_EQ(lock.take(program_form(header.path), LockKind::shared), Outcome::held);
    EXPECT_EQ(lock.take(program_form(header.path), LockKind::exclusive), Outcome::held);
    EXPECT_EQ(lock.kind(), LockKind::exclusive);
    EXPECT_FALSE(could_lock(header.path, LockKind::shared));
    // Another reader that holds the set keeps the trade from happening.
    SetLock reader;
    ASSERT_EQ(reader.take(program_form(header.path), LockKind::shared), Outcome::in_use);
    lock.release();
    ASSERT_EQ(reader.take(program_form(header.path), LockKind::shared), Outcome::held);
    HeldLock other(header.path, LockKind::shared);
    EXPECT_EQ(reader.take(program_form(header.path), LockKind::exclusive), Outcome::in_use);
    EXPECT_FALSE(reader.held());
}

// An edit puts its new header in place by a rename: a lock on the file renamed away no longer
// guards the set, the one on the file in place does. The old header goes to a name of its own
// first, as where the system cannot rename over a file that is open.
TEST(SetLock, FollowsTheHeaderRenamedIntoPlace) {
    Header header;
    const fs::path fresh = header.dir / "data1.hdr-new";
    write_file_bytes(fresh, {5, 6, 7});
    HeldLock on_old(header.path, LockKind::exclusive);
    fs::rename(header.path, header.dir / "data1.hdr-old");
    fs::rename(fresh, header.path);
    SetLock lock;
    EXPECT_EQ(lock.take(program_form(header.path), LockKind::exclusive), Outcome::held);
    lock.release();
    HeldLock on_new(header.path, LockKind::exclusive);
    EXPECT_EQ(lock.take(program_form(header.path), LockKind::shared), Outcome::in_use);
}

// The lock is on the file the header's path leads to, as every open of the header is: through
// a symbolic link.
TEST(SetLock, IsTakenOnTheFileALinkLeadsTo) {
    Header header;
    const fs::path link = header.dir / "link.hdr";
    fs::create_symlink(header.path, link);
    {
        HeldLock other(header.path, LockKind::shared);
        SetLock lock;
        EXPECT_EQ(lock.take(program_form(link), LockKind::exclusive), Outcome::in_use);
    }
    SetLock lock;
    EXPECT_EQ(lock.take(program_form(link), LockKind::exclusive), Outcome::held);
    EXPECT_FALSE(could_lock(header.path, LockKind::shared));
}

// A header that may only be read is locked all the same: an edit replaces it by a rename.
TEST(SetLock, IsTakenOnAHeaderThatMayOnlyBeRead) {
    Header header;
    fs::permissions(header.path,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (LockKind kind : {LockKind::shared, LockKind::exclusive}) {
        SetLock lock;
        EXPECT_EQ(lock.take(program_form(header.path), kind), Outcome::held);
        EXPECT_EQ(could_lock(header.path, LockKind::shared), kind == LockKind::shared);
        EXPECT_FALSE(could_lock(header.path, LockKind::exclusive));
    }
}

// A header that cannot be opened is never locked.
TEST(SetLock, AHeaderThatCannotBeOpenedIsNotLocked) {
    TempDir dir;
    fs::create_directory(dir / "folder.hdr");
    for (LockKind kind : {LockKind::shared, LockKind::exclusive}) {
        SetLock lock;
        EXPECT_EQ(lock.take(program_form(dir / "missing.hdr"), kind), Outcome::cannot_open);
        EXPECT_EQ(lock.error(), ENOENT);
        EXPECT_EQ(lock.take(program_form(dir / "folder.hdr"), kind), Outcome::cannot_open);
        EXPECT_FALSE(lock.held());
    }
}

// A header that is a FIFO is neither locked nor waited on.
TEST(SetLock, AHeaderThatIsAFifoIsNotWaitedOn) {
    TempDir dir;
    const fs::path fifo = dir / "fifo.hdr";
    ASSERT_TRUE(make_fifo(fifo));
    for (LockKind kind : {LockKind::shared, LockKind::exclusive}) {
        SetLock lock;
        EXPECT_EQ(lock.take(program_form(fifo), kind), Outcome::cannot_open);
        EXPECT_FALSE(lock.held());
    }
}

}  // namespace
}  // namespace is6cab::testing
