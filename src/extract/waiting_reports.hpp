#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "base/console.hpp"
#include "stream/background_digest.hpp"
#include "stream/md5.hpp"

namespace is6cab {

// The reports of files whose digests are still being taken on the digest thread while the
// run goes on with the next files. A report waits until its digest is finished (it is then
// shown as the next file's bytes come), something else is to be shown, or the run ends, and
// comes in the order the files came: the output is the same as when each file's report is
// shown in its turn.
class WaitingReports final : WaitingLines {
  public:
    // Shows the report of the file `name`, at `position` in the selection, whose digest
    // matched the catalogue's or not.
    using Report =
        std::function<void(std::size_t position, const std::string& name, bool digest_matches)>;

    WaitingReports(BackgroundDigest& digest, Report report);
    ~WaitingReports();
    WaitingReports(const WaitingReports&) = delete;
    WaitingReports& operator=(const WaitingReports&) = delete;

    // The report of the file whose digest has the number `digest` (it has ended) waits for
    // it; `md5` is the catalogue's. Reports wait for files begun no more than half of what the
    // digest keeps before the newest: the oldest are shown when it moves on.
    void add(std::uint64_t digest, std::size_t position, std::string name, const Md5Result& md5);
    // Shows the reports that wait for digests older than what the digest keeps by the time
    // `next` (the file just begun) ends.
    void make_room(std::uint64_t next);
    // Shows every waiting report now.
    void show_all() { show(waiting_.size()); }
    // Shows the oldest reports whose digests are finished, without waiting for any: the
    // digest calls it as the next file's bytes come, so that a file's line is shown soon
    // after the file is done.
    void show_finished();

  private:
    struct Waiting {
        std::uint64_t digest;
        std::size_t position;
        std::string name;
        Md5Result md5;
    };
    static constexpr std::uint64_t MOST_WAITING = BackgroundDigest::RESULTS / 2;

    void write_waiting_lines() override;
    // Shows the oldest `count` waiting reports, the console meanwhile writing at once.
    void show(std::size_t count);
    void show_oldest();

    BackgroundDigest& digest_;
    Report report_;
    std::deque<Waiting> waiting_;  // oldest first
};

}  // namespace is6cab
