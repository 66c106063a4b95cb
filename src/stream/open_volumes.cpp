/*
 * Hands out a set's volumes and keeps the last one open, so that asking for the same number again
 * costs no new open. writing only marks the kept volume as doubtful; the next request for it
 * settles the doubt in kept. open and open_quietly both try kept first and differ in how they
 * fail.
 */
#include "stream/open_volumes.hpp"

#include <utility>

#include "cabset/names.hpp"
#include "platform/filesystem.hpp"

namespace is6cab {

namespace {

// The last part of a path in the program's backslash form.
std::string_view file_name_of(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

void OpenVolumes::writing(std::string_view path) {
    // Only the last path parts are compared, so a like-named file in another folder costs one
    // needless check and nothing more.
    if (kept_ &&
        same_name(file_name_of(path), file_name_of(set_file_path(set_, kept_->number, "cab"))))
        written_over_ = true;
}

std::shared_ptr<OpenedVolume> OpenVolumes::kept(std::uint32_t number) {
    if (!kept_ || kept_->number != number) return nullptr;
    if (!written_over_) return kept_;
    // The identity shows whether the path now leads to another file; reading the block again
    // covers a file rewritten in place. An identity that cannot be had, or a short block, counts
    // as changed.
    const auto now = identity_of(set_file_path(set_, number, "cab"));
    const auto kept = kept_->file.identity();
    HeaderBlockBytes bytes{};
    if (!now || !kept || !(*now == *kept) ||
        kept_->file.read_at(0, bytes.data(), bytes.size()) != bytes.size())
        return nullptr;
    kept_->block = read_header_block(bytes);
    written_over_ = false;
    return kept_;
}

std::shared_ptr<OpenedVolume> OpenVolumes::open(std::uint32_t number) {
    if (auto volume = kept(number)) {
        warn_again_if_not_installshield(volume->block);
        return volume;
    }
    // Let go before the new open, so this call holds one volume at a time; a reader sharing the
    // old one still keeps it open.
    kept_.reset();
    written_over_ = false;
    kept_ = std::make_shared<OpenedVolume>(
        open_volume_and_read_header(set_, number, "cab", OpenMode::read_only));
    return kept_;
}

std::shared_ptr<OpenedVolume> OpenVolumes::open_quietly(std::uint32_t number) {
    if (auto volume = kept(number))
        return looks_like_installshield(volume->block) ? volume : nullptr;
    std::optional<OpenedVolume> opened = open_volume_quietly(set_, number);
    if (!opened) return nullptr;
    written_over_ = false;
    kept_ = std::make_shared<OpenedVolume>(std::move(*opened));
    return kept_;
}

}  // namespace is6cab
