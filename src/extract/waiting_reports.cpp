#include "extract/waiting_reports.hpp"

#include <utility>

namespace is6cab {

WaitingReports::WaitingReports(BackgroundDigest& digest, Report report)
    : digest_(digest), report_(std::move(report)) {
    set_waiting_lines(this);
    digest_.after_each_add([this] { show_finished(); });
}

WaitingReports::~WaitingReports() {
    digest_.after_each_add({});
    set_waiting_lines(nullptr);
}

void WaitingReports::show_finished() {
    std::size_t count = 0;
    while (count < waiting_.size() && digest_.finished(waiting_[count].digest)) ++count;
    if (count > 0) show(count);
}

void WaitingReports::add(std::uint64_t digest, std::size_t position, std::string name,
                         const Md5Result& md5) {
    waiting_.push_back({digest, position, std::move(name), md5});
}

void WaitingReports::make_room(std::uint64_t next) {
    // With MOST_WAITING at 4 and `next` at 10, digests up to 6 are shown and 7 stays.
    std::size_t count = 0;
    while (count < waiting_.size() && waiting_[count].digest + MOST_WAITING <= next) ++count;
    if (count > 0) show(count);
}

void WaitingReports::write_waiting_lines() {
    while (!waiting_.empty()) show_oldest();
}

void WaitingReports::show(std::size_t count) {
    // Unregistered meanwhile, so that what a report prints does not set off the waiting reports
    // again.
    set_waiting_lines(nullptr);
    for (; count > 0 && !waiting_.empty(); --count) show_oldest();
    set_waiting_lines(this);
}

void WaitingReports::show_oldest() {
    const Waiting file = std::move(waiting_.front());
    waiting_.pop_front();
    report_(file.position, file.name, digest_.result(file.digest) == file.md5);
}

}  // namespace is6cab
