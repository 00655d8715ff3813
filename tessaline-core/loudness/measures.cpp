#include "tessaline-core/loudness/measures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "tessaline-core/loudness/measure_parts.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::loudness {
namespace {

using parts::Channel;
using parts::interpolation_phases;
using parts::KWeighting;
using parts::Phase;

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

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
