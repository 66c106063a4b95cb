#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace is6cab {

enum class OpenMode { read_only, read_write };

// How create_file opens its file. A created file is readable and writable.
struct CreateFlags {
    bool truncate = true;
    bool read_write = false;  // otherwise write-only
    bool append = false;
    bool exclusive = false;  // fail when the file exists
};

// An open file, read and written with positioned calls only (no file position, no
// buffering): whatever was written is on disk when the process ends. A file that is no
// regular file (an output the user named that is a pipe, FIFO, socket or device) has no
// positions: it is written in order with write_next. Paths are in the program's backslash
// form and are turned into native form here.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // nullopt when the file cannot be opened; `error` then holds the system error number.
    static std::optional<File> open(const std::string& path, OpenMode mode, int* error = nullptr);
    static std::optional<File> create(const std::string& path, CreateFlags flags,
                                      int* error = nullptr);
    // As open, for a file that only this program makes and that must be a regular file:
    // a symbolic link is not followed, a FIFO or device is not waited on. nullopt when the
    // path names nothing that opens (`error` holds the system error number) or something
    // that is no regular file (`not_regular` is then set).
    static std::optional<File> open_regular(const std::string& path, OpenMode mode, int* error,
                                            bool* not_regular);

    bool is_open() const { return handle_ != NO_HANDLE; }

    // Read or write up to `count` bytes at `position`, retrying partial transfers; the
    // result is the number of bytes moved, short only at the end of the file or on a
    // failure, which last_error() then tells.
    std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count);
    std::size_t write_at(std::uint64_t position, const void* buffer, std::size_t count);
    // Writes up to `count` bytes after those that write_next wrote before (the first at the
    // start): how a file without positions is written. The result as for write_at.
    std::size_t write_next(const void* buffer, std::size_t count);

    // Whether this is a regular file, asked of the system once (taken as one when it cannot
    // tell). Anything else has no positions, in-file copy, length, times or permissions of
    // its own for the program to use.
    bool is_regular();

    // Copies up to `count` bytes at `position` to `destination` at `destination_position`
    // inside the system, without passing them through the program (the kernel's in-file
    // copy). Returns the bytes copied: fewer than `count`, down to 0, when the system has no
    // such copy for these two files, when this file ends, or on a failure. The caller moves
    // the rest with read_at and write_at, which meet and report any failure themselves.
    std::uint64_t copy_to(std::uint64_t position, File& destination,
                          std::uint64_t destination_position, std::uint64_t count);

    std::optional<std::uint64_t> length();
    bool truncate(std::uint64_t length);
    // Waits until what was written to the file has reached stable storage.
    bool sync();
    // Takes the exclusive lock on the file without waiting: true when it is held, or when the
    // file system keeps no locks (there no command locks); false when another process holds it
    // or the call failed, and last_error() says which. The lock goes with the last handle of
    // this process, or with the process.
    bool try_lock();
    void close();

    // The system error number of the last failed call on this file, 0 when none failed.
    int last_error() const { return last_error_; }

    // Device and inode (on Windows the volume serial number and the file index), to tell
    // whether two paths name the same file.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    // Asked of the system once: an open file stays the same file.
    std::optional<Identity> identity();

    // The file's own times and permissions, set through the handle, never through a name:
    // access and modification time to `seconds` since 1970, UTC; read-only clears every
    // write permission bit, writable sets the owner's (bits that are so already are left
    // alone).
    bool set_times(std::int64_t seconds);
    bool set_read_only(bool read_only);
    // The permission bits (07777), read from one file and given to another.
    std::optional<std::uint32_t> permission_bits();
    bool set_permission_bits(std::uint32_t bits);

  private:
    friend class DirectoryHandle;
    // The system's handle, kept opaque: a descriptor on POSIX, a HANDLE on Windows. Both
    // systems give -1 for none.
    static constexpr std::intptr_t NO_HANDLE = -1;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = NO_HANDLE;
    int last_error_ = 0;
    std::optional<bool> regular_;
    std::optional<Identity> identity_;
};

}  // namespace is6cab
