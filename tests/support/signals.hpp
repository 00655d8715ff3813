#pragma once
// Test signals shared by the audio tests; seeded so that a failure can be replayed.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"

namespace sorvane_test {

// White noise in [-1, 1) falling by `db_per_s`, `seconds` long at `rate`: a stand-in room response.
inline std::vector<float> decaying_noise(std::uint64_t seed, double seconds, double db_per_s, double rate) {
  tessaline_core::util::SplitMix64 rng(seed);
  std::vector<float> r(tessaline_core::util::sat_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    r[i] = static_cast<float>((rng.uniform() * 2.0 - 1.0) * std::pow(10.0, -db_per_s * t / 20.0));
  }
  return r;
}

}  // namespace sorvane_test
