#pragma once

// Hooks for the platform's test seam (platform/io_hooks.hpp): one that keeps a copy of every
// call a run makes, and one that makes the n-th call fail.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_hooks.hpp"

namespace is6cab::testing {

// One call as the hooks saw it after it was made, with its own copy of what it wrote or read
// and its paths made absolute from the working directory of the run.
struct RecordedCall {
    IoCallKind kind = IoCallKind::open;
    std::filesystem::path path{};
    std::filesystem::path to{};
    std::optional<File::Identity> file{};
    CreateFlags create{};
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool sequential = false;
    std::vector<std::uint8_t> bytes{};
    int error = 0;
};

inline std::filesystem::path absolute_from(const std::filesystem::path& cwd,
                                           std::string_view path) {
    if (path.empty()) return {};
    std::filesystem::path full = (cwd / std::filesystem::path(path)).lexically_normal();
    // "dir/." comes out as "dir/": the folder itself.
    if (full.filename().empty() && full.has_parent_path()) full = full.parent_path();
    return full;
}

// Lets every call go ahead and keeps a copy of each, in the order they ended.
class CallRecorder : public IoHooks {
  public:
    // Relative paths of the run are taken from `cwd`.
    explicit CallRecorder(std::filesystem::path cwd) : cwd_(std::move(cwd)) {}

    int before(const IoCall&) override { return 0; }
    void after(const IoCall& call) override {
        RecordedCall copy{call.kind,
                          absolute_from(cwd_, call.path),
                          absolute_from(cwd_, call.to),
                          call.file,
                          call.create,
                          call.offset,
                          call.length,
                          call.sequential,
                          {call.bytes.begin(), call.bytes.end()},
                          call.error};
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(copy));
    }

    std::vector<RecordedCall> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::filesystem::path cwd_;
    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
};

// Counts the calls as they are asked for, and makes the n-th of them (from 1) fail with
// `error` without being made, or with `from_then_on` every call from the n-th on (a disk that
// has gone); n = 0 only counts.
class FailingCall : public IoHooks {
  public:
    FailingCall(std::uint64_t n, int error, bool from_then_on = false)
        : n_(n), error_(error), from_then_on_(from_then_on) {}

    int before(const IoCall& call) override {
        const std::lock_guard lock(mutex_);
        ++count_;
        if (n_ == 0 || count_ < n_ || (count_ > n_ && !from_then_on_)) return 0;
        if (count_ == n_) failed_ = call.kind;
        return error_;
    }
    void after(const IoCall&) override {}

    std::uint64_t count() const {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    // The kind of the call that was made to fail, none before it came.
    std::optional<IoCallKind> failed() const {
        const std::lock_guard lock(mutex_);
        return failed_;
    }

  private:
    const std::uint64_t n_;
    const int error_;
    const bool from_then_on_;
    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::optional<IoCallKind> failed_;
};

inline const char* kind_name(IoCallKind kind) {
    switch (kind) {
        case IoCallKind::open:
            return "open";
        case IoCallKind::create:
            return "create";
        case IoCallKind::read:
            return "read";
        case IoCallKind::write:
            return "write";
        case IoCallKind::truncate:
            return "truncate";
        case IoCallKind::sync:
            return "sync";
        case IoCallKind::sync_directory:
            return "sync_directory";
        case IoCallKind::rename:
            return "rename";
        case IoCallKind::remove:
            return "remove";
        case IoCallKind::make_directory:
            return "make_directory";
        case IoCallKind::set_attributes:
            return "set_attributes";
    }
    return "?";
}

}  // namespace is6cab::testing
