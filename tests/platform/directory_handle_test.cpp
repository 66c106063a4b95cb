// A directory handle enters only real directories, makes a file exclusively only where
// nothing stands, writes only into a plain file of its own and reads only a plain file; an
// open file's read-only state is set with a call only when it changes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/directory_handle.hpp"
#include "platform/path.hpp"
#include "support/io_hooks_support.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

enum class Standing {
    nothing,
    directory,
    file,
    link_to_directory,
    link_to_file,
    dangling_link,
    fifo,
    hard_link  // a second name of target.txt
};

const char* name_of(Standing standing) {
    switch (standing) {
        case Standing::nothing:
            return "nothing";
        case Standing::directory:
            return "directory";
        case Standing::file:
            return "file";
        case Standing::link_to_directory:
            return "link to a directory";
        case Standing::link_to_file:
            return "link to a file";
        case Standing::dangling_link:
            return "dangling link";
        case Standing::fifo:
            return "fifo";
        case Standing::hard_link:
            return "hard link";
    }
    return "?";
}

// Puts `standing` at dir/name; links lead to dir/target (a directory) or dir/target.txt.
void put(Standing standing, const fs::path& dir, const std::string& name) {
    fs::create_directory(dir / "target");
    write_file_bytes(dir / "target.txt", {'o', 'l', 'd'});
    const fs::path at = dir / name;
    switch (standing) {
        case Standing::nothing:
            break;
        case Standing::directory:
            fs::create_directory(at);
            break;
        case Standing::file:
            write_file_bytes(at, {'o', 'l', 'd'});
            break;
        case Standing::link_to_directory:
            fs::create_directory_symlink(dir / "target", at);
            break;
        case Standing::link_to_file:
            fs::create_symlink(dir / "target.txt", at);
            break;
        case Standing::dangling_link:
            fs::create_symlink(dir / "nowhere", at);
            break;
        case Standing::fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
            break;
        case Standing::hard_link:
            fs::create_hard_link(dir / "target.txt", at);
            break;
    }
}

const Standing ALL[] = {
    Standing::nothing,      Standing::directory,     Standing::file, Standing::link_to_directory,
    Standing::link_to_file, Standing::dangling_link, Standing::fifo, Standing::hard_link};

TEST(DirectoryHandle, EntersOnlyARealDirectory) {
    for (const Standing standing : ALL) {
        SCOPED_TRACE(name_of(standing));
        TempDir dir;
        put(standing, dir.path(), "name");
        auto handle = DirectoryHandle::open(to_internal_path(dir.path().string()));
        ASSERT_TRUE(handle);
        int error = 0;
        const auto entered = handle->enter("name", &error);
        EXPECT_EQ(entered.has_value(), standing == Standing::directory);
        // What the walk takes for a free name, to be made: nothing at all stands there.
        if (!entered) {
            EXPECT_EQ(error == ENOENT, standing == Standing::nothing) << error;
        }
        // A handle entered is the directory, below which a file goes.
        if (entered) {
            EXPECT_TRUE(entered->create_file("inside", {}).file);
            EXPECT_TRUE(fs::is_regular_file(dir / "name" / "inside"));
        }
    }
}

TEST(DirectoryHandle, ExclusiveCreateMakesOnlyANewFile) {
    for (const Standing standing : ALL) {
        SCOPED_TRACE(name_of(standing));
        TempDir dir;
        put(standing, dir.path(), "name");
        auto handle = DirectoryHandle::open(to_internal_path(dir.path().string()));
        ASSERT_TRUE(handle);
        NamedFile created = handle->create_file("name", {.truncate = false, .exclusive = true});
        if (standing == Standing::nothing) {
            ASSERT_TRUE(created.file);
            EXPECT_TRUE(created.file->is_regular());
            EXPECT_EQ(created.file->write_at(0, "new", 3), 3u);
            EXPECT_EQ(read_file_text(dir / "name"), "new");
            EXPECT_EQ(created.file->identity(),
                      identity_of(to_internal_path((dir / "name").string())));
            continue;
        }
        // Whatever stood there is left as it was, and nothing is made through a link.
        EXPECT_FALSE(created.file);
        EXPECT_FALSE(created.refused);
        EXPECT_EQ(created.error, EEXIST);
        EXPECT_EQ(read_file_text(dir / "target.txt"), "old");
        EXPECT_TRUE(fs::is_empty(dir / "target"));
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        if (standing == Standing::file) {
            EXPECT_EQ(read_file_text(dir / "name"), "old");
        }
    }
}

// A create that may open what stands there writes only into a plain file that no other name
// leads to; anything else is left as it was.
TEST(DirectoryHandle, CreateWritesOnlyAFileOfItsOwn) {
    for (const Standing standing : ALL) {
        SCOPED_TRACE(name_of(standing));
        TempDir dir;
        put(standing, dir.path(), "name");
        auto handle = DirectoryHandle::open(to_internal_path(dir.path().string()));
        ASSERT_TRUE(handle);
        // Its names are counted before anything opens it.
        if (standing == Standing::file || standing == Standing::hard_link) {
            EXPECT_EQ(handle->status_of("name").names, standing == Standing::file ? 1u : 2u);
        }
        NamedFile created = handle->create_file("name", {});
        EXPECT_EQ(created.file.has_value(),
                  standing == Standing::nothing || standing == Standing::file);
        EXPECT_EQ(created.linked, standing == Standing::hard_link);
        EXPECT_EQ(created.refused, standing == Standing::link_to_directory ||
                                       standing == Standing::link_to_file ||
                                       standing == Standing::dangling_link);
        // A FIFO without a reader fails the open at once.
        if (standing == Standing::fifo) {
            EXPECT_EQ(created.error, ENXIO);
        }
        if (created.file) {
            EXPECT_EQ(created.file->length(), 0u);
            EXPECT_EQ(created.file->identity(),
                      identity_of(to_internal_path((dir / "name").string())));
        }
        EXPECT_EQ(read_file_text(dir / "target.txt"), "old");
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        if (standing == Standing::hard_link) {
            // Removed, the name leaves the other one whole.
            EXPECT_EQ(handle->remove_file("name"), 0);
            EXPECT_FALSE(fs::exists(dir / "name"));
            EXPECT_EQ(read_file_text(dir / "target.txt"), "old");
        }
    }
}

// A file opened for reading is a plain file, its other names aside; a link is not followed
// and a FIFO not waited on.
TEST(DirectoryHandle, OpensForReadingOnlyAPlainFile) {
    for (const Standing standing : ALL) {
        SCOPED_TRACE(name_of(standing));
        TempDir dir;
        put(standing, dir.path(), "name");
        auto handle = DirectoryHandle::open(to_internal_path(dir.path().string()));
        ASSERT_TRUE(handle);
        NamedFile opened = handle->open_file("name");
        const bool plain = standing == Standing::file || standing == Standing::hard_link;
        EXPECT_EQ(opened.file.has_value(), plain);
        EXPECT_EQ(opened.refused,
                  standing == Standing::link_to_directory || standing == Standing::link_to_file ||
                      standing == Standing::dangling_link || standing == Standing::fifo);
        if (opened.file) {
            char bytes[3] = {};
            EXPECT_EQ(opened.file->read_at(0, bytes, 3), 3u);
            EXPECT_EQ(std::string(bytes, 3), "old");
        }
        if (standing == Standing::nothing) {
            EXPECT_EQ(opened.error, ENOENT);
        }
        if (standing == Standing::directory) {
            EXPECT_EQ(opened.error, EISDIR);
        }
    }
}

struct ModeCase {
    mode_t before;
    bool read_only;
    mode_t after;
    bool changes;  // whether a call is made for it
};

TEST(FileMode, ReadOnlyClearsEveryWriteBitAndWritableSetsTheOwners) {
    const ModeCase cases[] = {
        {0644, true, 0444, true},
        {0666, true, 0444, true},
        {0444, true, 0444, false},
        {0400, true, 0400, false},
        {0444, false, 0644, true},
        {0644, false, 0644, false},
        {0600, false, 0600, false},
        {0464, false, 0664, true},
        // A set-group bit goes through the call all the same, as a change would make it.
        {02644, false, 02644, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + (c.read_only ? " read-only" : " writable"));
        TempDir dir;
        const fs::path path = dir / "file";
        write_file_bytes(path, {'x'});
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        auto file = File::open(to_internal_path(path.string()), OpenMode::read_only);
        ASSERT_TRUE(file);
        CallRecorder recorder(dir.path());
        {
            const ScopedIoHooks hooks(recorder);
            EXPECT_TRUE(file->set_read_only(c.read_only));
        }
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        EXPECT_EQ(recorder.calls().size(), c.changes ? 1u : 0u);
    }
}

}  // namespace
}  // namespace is6cab::testing
