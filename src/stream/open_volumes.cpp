#include "stream/open_volumes.hpp"

#include <algorithm>
#include <utility>

namespace is6cab {

std::shared_ptr<OpenedVolume> OpenVolumes::kept(std::uint32_t number) const {
    for (const auto& volume : kept_)
        if (volume->number == number) return volume;
    return nullptr;
}

void OpenVolumes::keep(std::shared_ptr<OpenedVolume> volume) {
    if (kept_.size() == KEPT) kept_.erase(kept_.begin());
    kept_.push_back(std::move(volume));
}

std::shared_ptr<OpenedVolume> OpenVolumes::open(std::uint32_t number) {
    if (auto volume = kept(number)) {
        warn_again_if_not_installshield(volume->block);
        return volume;
    }
    auto volume = std::make_shared<OpenedVolume>(
        open_volume_and_read_header(set_, number, "cab", OpenMode::read_only));
    keep(volume);
    return volume;
}

std::shared_ptr<OpenedVolume> OpenVolumes::open_quietly(std::uint32_t number) {
    if (auto volume = kept(number))
        return looks_like_installshield(volume->block) ? volume : nullptr;
    std::optional<OpenedVolume> opened = open_volume_quietly(set_, number);
    if (!opened) return nullptr;
    auto volume = std::make_shared<OpenedVolume>(std::move(*opened));
    keep(volume);
    return volume;
}

}  // namespace is6cab
