#include "stream/open_volumes.hpp"

#include <utility>

#include "platform/filesystem.hpp"

namespace is6cab {

std::shared_ptr<OpenedVolume> OpenVolumes::kept(std::uint32_t number) {
    if (!kept_ || kept_->number != number) return nullptr;
    const auto now = identity_of(set_file_path(set_, number, "cab"));
    const auto kept = kept_->file.identity();
    HeaderBlockBytes bytes{};
    if (!now || !kept || !(*now == *kept) ||
        kept_->file.read_at(0, bytes.data(), bytes.size()) != bytes.size())
        return nullptr;
    kept_->block = read_header_block(bytes);
    return kept_;
}

std::shared_ptr<OpenedVolume> OpenVolumes::open(std::uint32_t number) {
    if (auto volume = kept(number)) {
        warn_again_if_not_installshield(volume->block);
        return volume;
    }
    kept_.reset();
    kept_ = std::make_shared<OpenedVolume>(
        open_volume_and_read_header(set_, number, "cab", OpenMode::read_only));
    return kept_;
}

std::shared_ptr<OpenedVolume> OpenVolumes::open_quietly(std::uint32_t number) {
    if (auto volume = kept(number))
        return looks_like_installshield(volume->block) ? volume : nullptr;
    std::optional<OpenedVolume> opened = open_volume_quietly(set_, number);
    if (!opened) return nullptr;
    kept_ = std::make_shared<OpenedVolume>(std::move(*opened));
    return kept_;
}

}  // namespace is6cab
