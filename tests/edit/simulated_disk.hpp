#pragma once

// A disk that can lose power: it replays the calls a run made on the files of one folder and
// tells what a power cut at any moment could leave there. A file's bytes reach stable storage
// when the file is synced; the folder's names (files made, renamed, removed) when the folder
// is. Of what no sync has covered yet, a cut may keep all, none, the first few of each file's
// changes and of the name changes (a disk that writes in order), or any part of them.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "edit/edit_support.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "support/io_hooks_support.hpp"

namespace is6cab::testing {

enum class Unsynced {
    lost,
    kept,
    kept_in_order,  // of each file's changes, and of the names', some first ones
    partly_kept,    // any of them
};

class SimulatedDisk {
  public:
    // Starts from the regular files of `dir`, all of them on stable storage.
    explicit SimulatedDisk(const std::filesystem::path& dir) : dir_(dir) {
        for (const auto& [name, bytes] : files_in(dir)) {
            // As the hooks name the files the run works on.
            const auto identity = identity_of(to_internal_path((dir / name).string()));
            EXPECT_TRUE(identity) << name;
            const int id = new_file(identity.value_or(File::Identity{}));
            files_[id].durable = files_[id].now = bytes;
            names_[name] = durable_names_[name] = id;
        }
    }

    // Replays one call; false when it changed nothing of the folder's (a read, an open, a
    // call on another folder's files or one that failed).
    bool apply(const RecordedCall& call) {
        if (call.error != 0) return false;
        switch (call.kind) {
            case IoCallKind::create:
                return create(call);
            case IoCallKind::write:
            case IoCallKind::truncate: {
                const auto id = id_of(call);
                if (!id) return false;
                Change change{call.kind == IoCallKind::truncate, call.offset, call.bytes,
                              call.length};
                if (call.sequential) change.offset = files_[*id].now.size();
                apply_change(files_[*id].now, change);
                files_[*id].pending.push_back(std::move(change));
                return true;
            }
            case IoCallKind::sync: {
                const auto id = id_of(call);
                if (!id) return false;
                files_[*id].durable = files_[*id].now;
                files_[*id].pending.clear();
                return true;
            }
            case IoCallKind::sync_directory:
                if (call.path != dir_.lexically_normal()) return false;
                durable_names_ = names_;
                pending_names_.clear();
                return true;
            case IoCallKind::rename:
                if (!here(call.path) || !here(call.to)) return false;
                rename(names_, call.path.filename().string(), call.to.filename().string());
                pending_names_.push_back({NameChange::rename, call.path.filename().string(),
                                          call.to.filename().string(), 0});
                return true;
            case IoCallKind::remove:
                if (!here(call.path)) return false;
                names_.erase(call.path.filename().string());
                pending_names_.push_back(
                    {NameChange::remove, call.path.filename().string(), {}, 0});
                return true;
            default:
                return false;
        }
    }

    static bool is_sync(const RecordedCall& call) {
        return call.kind == IoCallKind::sync || call.kind == IoCallKind::sync_directory;
    }

    // The folder's files, by name with their bytes, as a power cut now would leave them;
    // `rng` picks what survives of the unsynced changes when they are partly kept.
    DirectoryFiles after_cut(Unsynced unsynced, std::mt19937& rng) const {
        // Which of `count` changes in a row survive.
        const auto survivors = [&](std::size_t count) {
            std::vector<bool> kept(count, unsynced == Unsynced::kept);
            if (unsynced == Unsynced::kept_in_order) {
                const auto first = std::uniform_int_distribution<std::size_t>(0, count)(rng);
                std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first), true);
            }
            if (unsynced == Unsynced::partly_kept)
                for (std::size_t i = 0; i < count; ++i)
                    kept[i] = std::bernoulli_distribution(0.5)(rng);
            return kept;
        };
        std::map<std::string, int> names = durable_names_;
        const std::vector<bool> kept_names = survivors(pending_names_.size());
        for (std::size_t i = 0; i < pending_names_.size(); ++i) {
            if (!kept_names[i]) continue;
            const NameChange& change = pending_names_[i];
            if (change.kind == NameChange::link) names[change.name] = change.id;
            if (change.kind == NameChange::rename) rename(names, change.name, change.to);
            if (change.kind == NameChange::remove) names.erase(change.name);
        }
        std::map<int, Bytes> bytes;
        for (const auto& [id, file] : files_) {
            Bytes held = file.durable;
            const std::vector<bool> kept = survivors(file.pending.size());
            for (std::size_t i = 0; i < file.pending.size(); ++i)
                if (kept[i]) apply_change(held, file.pending[i]);
            bytes[id] = std::move(held);
        }
        DirectoryFiles files;
        for (const auto& [name, id] : names) files[name] = bytes.at(id);
        return files;
    }

    // The name the file of a call has now (its path's for a call on names), for messages.
    std::string name_of(const RecordedCall& call) const {
        if (!call.path.empty()) return call.path.filename().string();
        if (const auto id = id_of(call))
            for (const auto& [name, named] : names_)
                if (named == *id) return name;
        return "?";
    }

    // What the folder holds now (as a kill would leave it).
    DirectoryFiles now() const {
        DirectoryFiles files;
        for (const auto& [name, id] : names_) files[name] = files_.at(id).now;
        return files;
    }

  private:
    struct Change {
        bool truncate = false;
        std::uint64_t offset = 0;
        Bytes bytes{};
        std::uint64_t length = 0;  // of a truncation
    };
    struct FileState {
        Bytes durable{};
        Bytes now{};
        std::vector<Change> pending{};  // since the last sync, in order
    };
    struct NameChange {
        enum Kind { link, rename, remove } kind;
        std::string name;
        std::string to;
        int id;  // of a link
    };

    static void apply_change(Bytes& bytes, const Change& change) {
        if (change.truncate) {
            bytes.resize(change.length);
            return;
        }
        if (bytes.size() < change.offset + change.bytes.size())
            bytes.resize(change.offset + change.bytes.size());
        std::copy(change.bytes.begin(), change.bytes.end(), bytes.begin() + change.offset);
    }

    static void rename(std::map<std::string, int>& names, const std::string& from,
                       const std::string& to) {
        const auto found = names.find(from);
        if (found == names.end()) return;  // its making was lost
        const int id = found->second;
        names.erase(found);
        names[to] = id;
    }

    bool here(const std::filesystem::path& path) const {
        return path.parent_path() == dir_.lexically_normal();
    }

    // A file the system may have given the identity of one removed before: each is new here.
    int new_file(const File::Identity& identity) {
        const int id = static_cast<int>(files_.size()) + 1;
        files_[id] = {};
        identities_[{identity.device, identity.inode}] = id;
        return id;
    }

    std::optional<int> id_of(const RecordedCall& call) const {
        if (!call.file) return std::nullopt;
        const auto found = identities_.find({call.file->device, call.file->inode});
        if (found == identities_.end()) return std::nullopt;
        return found->second;
    }

    bool create(const RecordedCall& call) {
        if (!here(call.path) || !call.file) return false;
        const std::string name = call.path.filename().string();
        const auto existing = id_of(call);
        const auto named = names_.find(name);
        if (existing && named != names_.end() && named->second == *existing) {
            if (!call.create.truncate) return false;
            Change cut{true, 0, {}, 0};
            apply_change(files_[*existing].now, cut);
            files_[*existing].pending.push_back(cut);
            return true;
        }
        const int id = new_file(*call.file);
        names_[name] = id;
        pending_names_.push_back({NameChange::link, name, {}, id});
        return true;
    }

    std::filesystem::path dir_;
    std::map<int, FileState> files_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> identities_;
    std::map<std::string, int> names_;          // as the system has them now
    std::map<std::string, int> durable_names_;  // as the last sync of the folder left them
    std::vector<NameChange> pending_names_;     // since then, in order
};

}  // namespace is6cab::testing
