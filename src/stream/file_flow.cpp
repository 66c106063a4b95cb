#include "stream/file_flow.hpp"

#include <algorithm>

namespace is6cab {

std::optional<std::size_t> DiskFileSource::read(std::span<std::uint8_t> into) {
    if (remaining_ == 0) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), remaining_));
    const std::size_t got = file_.read_at(position_, into.data(), wanted);
    if (got == 0) return std::nullopt;
    position_ += got;
    remaining_ -= got;
    if (digest_) digest_->add(into.data(), got);
    return got;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    // A run that was interrupted stops here, between two parts of a file's bytes.
    stop_if_interrupted();
    // An output without positions takes the bytes in the order they come, which is the
    // order of the positions.
    const std::size_t put = file_.is_regular()
                                ? file_.write_at(position_, bytes.data(), bytes.size())
                                : file_.write_next(bytes.data(), bytes.size());
    // A write cut short counts what it put; the next one meets the failure.
    if (put == 0 && !bytes.empty()) return false;
    if (digest_) digest_->add(bytes.data(), put);
    position_ += put;
    written_ += put;
    return true;
}

}  // namespace is6cab
