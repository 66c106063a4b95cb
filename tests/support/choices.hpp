#pragma once

#include <cstdint>
#include <random>

// Random choices for the tests that generate sets, from a seeded generator, so that a
// failing round can be run again.
namespace is6cab::testing {

using Rng = std::mt19937;

inline std::uint32_t below(Rng& rng, std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
}

inline bool chance(Rng& rng, std::uint32_t percent) {
    return below(rng, 100) < percent;
}

}  // namespace is6cab::testing
