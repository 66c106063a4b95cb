#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// A set of byte ranges [begin, end) of one file, kept merged.
namespace is6cab {

class ByteRanges {
  public:
    // The parts of [begin, end) that the set does not hold, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps(std::uint64_t begin,
                                                              std::uint64_t end) const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> result;
        auto it = ranges_.upper_bound(begin);
        if (it != ranges_.begin()) --it;
        for (; it != ranges_.end() && begin < end; ++it) {
            const auto [held_begin, held_end] = *it;
            if (held_end <= begin) continue;
            if (held_begin >= end) break;
            if (held_begin > begin) result.emplace_back(begin, held_begin);
            begin = std::max(begin, held_end);
        }
        if (begin < end) result.emplace_back(begin, end);
        return result;
    }

    void add(std::uint64_t begin, std::uint64_t end) {
        if (begin >= end) return;
        auto it = ranges_.upper_bound(begin);
        if (it != ranges_.begin() && std::prev(it)->second >= begin) --it;
        while (it != ranges_.end() && it->first <= end) {
            begin = std::min(begin, it->first);
            end = std::max(end, it->second);
            it = ranges_.erase(it);
        }
        ranges_.emplace(begin, end);
    }

  private:
    std::map<std::uint64_t, std::uint64_t> ranges_;  // begin -> end, disjoint, not touching
};

}  // namespace is6cab
