#pragma once
// SplitMix64: the one random stream of the engine. Every draw counts, used or not, so that the
// same seed always gives the same sound.
#include <cstdint>

namespace tessaline_core::util {

class SplitMix64 {
 public:
  constexpr explicit SplitMix64(std::uint64_t seed) noexcept : state_(seed) {}

  constexpr std::uint64_t next() noexcept {
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Uniform in [0, 1): the top 53 bits of one draw.
  constexpr double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1p-53; }

  // Roughly normal with unit variance: four 53-bit integers summed exactly (in 64 bits),
  // scaled by 1.732 x 2^-53 and centred.
  constexpr double gauss() noexcept {
    std::uint64_t sum = 0;
    for (int i = 0; i < 4; ++i) sum += next() >> 11;
    return static_cast<double>(sum) * 1.922906278650771e-16 - 3.464;
  }

  constexpr std::uint64_t state() const noexcept { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace tessaline_core::util
