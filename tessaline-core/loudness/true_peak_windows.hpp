#pragma once
// The 16-sample interpolation windows of the true peak, shared by `true_peak_db` and the meter fed
// piece by piece, so that both compute with the same operations in the same order.
#include <array>
#include <cmath>
#include <cstddef>

#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::loudness::true_peak {

using Phase = std::array<float, 16>;

// The three interpolation phases a quarter, a half and three quarters between taps 7 and 8.
inline std::array<Phase, 3> interpolation_phases() {
  std::array<Phase, 3> phases{};
  const double ws[3] = {0.25, 0.5, 0.75};
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t t = 0; t < 16; ++t) {
      const double x = util::kPi * (static_cast<double>(t) - 7.0 - ws[p]);
      phases[p][t] = static_cast<float>(std::sin(x) / x * 0.5 * (1.0 + std::cos(x / 8.0)));
    }
  }
  return phases;
}

inline const std::array<Phase, 3>& phases() {
  static const std::array<Phase, 3> p = interpolation_phases();
  return p;
}

// The largest magnitude of the three values interpolated in the middle of the 16 samples from w.
inline float window_peak(const float* w) {
  float peak = 0.0f;
  for (const Phase& h : phases()) {
    float v = 0.0f;
    for (std::size_t t = 0; t < 16; ++t) v += w[t] * h[t];
    peak = std::fmax(peak, std::fabs(v));
  }
  return peak;
}

}  // namespace tessaline_core::loudness::true_peak
