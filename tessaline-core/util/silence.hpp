#pragma once
// The silence test shared by the sound path's skips: a sample is silent only when it compares
// equal to 0.0, so a NaN counts as sound (it must reach the output rather than be skipped).
#include <cstddef>
#include <span>

namespace tessaline_core::util {

inline bool any_sound(std::span<const float> x) noexcept {
  const float* p = x.data();
  const std::size_t n = x.size();
  std::size_t i = 0;
  // Sixteen at a time without an early exit inside, which the compiler can vectorise.
  for (; i + 16 <= n; i += 16) {
    bool s = false;
    for (std::size_t j = 0; j < 16; ++j) s |= p[i + j] != 0.0f;
    if (s) return true;
  }
  for (; i < n; ++i) {
    if (p[i] != 0.0f) return true;
  }
  return false;
}

}  // namespace tessaline_core::util
