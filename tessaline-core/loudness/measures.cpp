#include "tessaline-core/loudness/measures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::loudness {
namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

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

double block_loudness(double z) { return -0.691 + 10.0 * std::log10(z); }

// Mean of the block powers whose loudness lies strictly above the gate; 0 when none does.
double gated_mean(std::span<const double> z, double gate) {
  double sum = 0.0;
  std::size_t count = 0;
  for (double v : z) {
    if (block_loudness(v) > gate) {
      sum += v;
      ++count;
    }
  }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

using Phase = std::array<float, 16>;

// The three interpolation phases a quarter, a half and three quarters between taps 7 and 8.
std::array<Phase, 3> interpolation_phases() {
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

void scan_channel(std::span<const float> x, const std::array<Phase, 3>& phases, float& peak) {
  for (float v : x) peak = std::fmax(peak, std::fabs(v));
  if (x.size() < 16) return;
  for (std::size_t s = 0; s + 16 <= x.size(); ++s) {
    const float* w = x.data() + s;
    // Only a window whose middle samples come near the running peak can raise it.
    if (peak > 1.5f * std::fmax(std::fabs(w[7]), std::fabs(w[8]))) continue;
    for (const Phase& h : phases) {
      float v = 0.0f;
      for (std::size_t t = 0; t < 16; ++t) v += w[t] * h[t];
      peak = std::fmax(peak, std::fabs(v));
    }
  }
}

}  // namespace

std::vector<double> k_weighted_power(std::span<const double> left, std::span<const double> right,
                                     double rate) {
  const std::size_t n = std::min(left.size(), right.size());
  std::vector<double> out(n, 0.0);
  if (n == 0) return out;
  const KWeighting k(rate);
  for (auto channel : {left, right}) {
    Channel f;
    for (std::size_t i = 0; i < n; ++i) {
      const double y = f.run(k, channel[i]);
      out[i] += y * y;
    }
  }
  return out;
}

double integrated(std::span<const float> left, std::span<const float> right, double rate) {
  const auto m = util::round_cast<std::size_t>(0.1 * rate);
  const std::size_t n = std::min(left.size(), right.size());
  if (m == 0 || n / 4 < m) return kNegInf;  // n < 4m without overflow
  const std::size_t steps = n / m;
  const KWeighting k(rate);
  Channel fl;
  Channel fr;
  std::vector<double> energy(steps, 0.0);
  for (std::size_t s = 0; s < steps; ++s) {
    double e = 0.0;
    for (std::size_t i = s * m; i < (s + 1) * m; ++i) {
      const double yl = fl.run(k, static_cast<double>(left[i]));
      const double yr = fr.run(k, static_cast<double>(right[i]));
      e += yl * yl + yr * yr;
    }
    energy[s] = e;
  }
  const double scale = 4.0 * static_cast<double>(m);
  std::vector<double> z(steps - 3);
  for (std::size_t b = 0; b < z.size(); ++b) {
    z[b] = (energy[b] + energy[b + 1] + energy[b + 2] + energy[b + 3]) / scale;
  }
  return gated_loudness(z);
}

double gated_loudness(std::span<const double> z) {
  const double z1 = gated_mean(z, -70.0);
  const double t = block_loudness(z1) - 10.0;
  // Also -70 when t is -inf or not a number.
  const double gate = t > -70.0 ? t : -70.0;
  const double result = block_loudness(gated_mean(z, gate));
  return std::isfinite(result) ? result : kNegInf;
}

double true_peak_db(std::span<const float> left, std::span<const float> right) {
  const auto phases = interpolation_phases();
  float peak = 0.0f;
  scan_channel(left, phases, peak);
  scan_channel(right, phases, peak);
  return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : kNegInf;
}

}  // namespace tessaline_core::loudness
