#pragma once
// The wind engine's counter-based draws: each value is a pure function of a 64-bit state, so
// spawning and rendering can take their draws in a fixed order without keeping a stream object.
#include <cstddef>
#include <cstdint>

namespace tessaline_core::stream::winds {

inline constexpr std::uint64_t kG = 0x9e3779b97f4a7c15ULL;
inline constexpr std::uint64_t kMixSalt = 0xc5e6902cdc8d530cULL;

constexpr std::uint64_t mix64(std::uint64_t x) noexcept {
  std::uint64_t z = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Uniform in [0, 1).
constexpr double unit(std::uint64_t x) noexcept { return static_cast<double>(mix64(x) >> 11) * 0x1p-53; }

// Unit-variance bell from the four uniforms at x + G .. x + 4G, within +-3.464.
constexpr double normal(std::uint64_t x) noexcept {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 1; i <= 4; ++i) sum += mix64(x + i * kG) >> 11;
  return static_cast<double>(sum) * 1.922906278650771e-16 - 3.464;
}

// The fixed level of one key on one instrument, within +-2 dB, as a linear factor.
float key_gain_for(std::uint8_t key, std::size_t inst) noexcept;

}  // namespace tessaline_core::stream::winds
