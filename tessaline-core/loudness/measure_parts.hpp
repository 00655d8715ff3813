#pragma once
// The pieces of the loudness measures that the whole-signal functions and the meters fed piece by
// piece share, so that both compute with the same operations in the same order.
#include <array>
#include <cmath>
#include <cstddef>

namespace tessaline_core::loudness::parts {

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The BS.1770 filter parametrised by its analogue prototype, so that it gives the published
// coefficients at 48 kHz and the same response at every other rate.
struct KWeighting {
  Biquad shelf;
  Biquad high_pass;

  explicit KWeighting(double fs) {
    {
      constexpr double pi_f0 = 5284.078578647628;
      constexpr double q = 0.7071752369554196;
      constexpr double vh = 1.5848647011308556;
      constexpr double vb = 1.2587209302325617;
      const double k = std::tan(pi_f0 / fs);
      const double a0 = 1.0 + k / q + k * k;
      shelf.b0 = (vh + vb * k / q + k * k) / a0;
      shelf.b1 = 2.0 * (k * k - vh) / a0;
      shelf.b2 = (vh - vb * k / q + k * k) / a0;
      shelf.a1 = 2.0 * (k * k - 1.0) / a0;
      shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
      constexpr double pi_f0 = 119.8061151453059;
      constexpr double q = 0.5003270373238773;
      const double k = std::tan(pi_f0 / fs);
      const double a0 = 1.0 + k / q + k * k;
      high_pass.b0 = 1.0;
      high_pass.b1 = -2.0;
      high_pass.b2 = 1.0;
      high_pass.a1 = 2.0 * (k * k - 1.0) / a0;
      high_pass.a2 = (1.0 - k / q + k * k) / a0;
    }
  }
};

// Transposed direct form II state of one biquad.
struct Section {
  double s1 = 0.0;
  double s2 = 0.0;
  double run(const Biquad& c, double x) {
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
  }
};

struct Channel {
  Section shelf;
  Section high_pass;
  double run(const KWeighting& k, double x) { return high_pass.run(k.high_pass, shelf.run(k.shelf, x)); }
};

using Phase = std::array<float, 16>;

// The three interpolation phases a quarter, a half and three quarters between taps 7 and 8.
inline std::array<Phase, 3> interpolation_phases() {
  std::array<Phase, 3> phases{};
  constexpr double pi = 3.141592653589793;
  const double ws[3] = {0.25, 0.5, 0.75};
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t t = 0; t < 16; ++t) {
      const double x = pi * (static_cast<double>(t) - 7.0 - ws[p]);
      phases[p][t] = static_cast<float>(std::sin(x) / x * 0.5 * (1.0 + std::cos(x / 8.0)));
    }
  }
  return phases;
}

// The largest magnitude of the three interpolated values in the middle of the 16 samples from w,
// computed as `true_peak_db` computes them.
inline float interpolated_peak(const float* w, const std::array<Phase, 3>& phases) {
  float peak = 0.0f;
  for (const Phase& h : phases) {
    float v = 0.0f;
    for (std::size_t t = 0; t < 16; ++t) v += w[t] * h[t];
    peak = std::fmax(peak, std::fabs(v));
  }
  return peak;
}

}  // namespace tessaline_core::loudness::parts
