#include "tessaline-core/loudness/measures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "tessaline-core/loudness/true_peak_windows.hpp"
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

// The 16-sample windows starting at x[0] to x[starts - 1], in order.
void scan_windows(const float* x, std::size_t starts, float& peak) {
  for (std::size_t s = 0; s < starts; ++s) {
    const float* w = x + s;
    // Only a window whose middle samples come near the running peak can raise it.
    if (peak > 1.5f * std::fmax(std::fabs(w[7]), std::fabs(w[8]))) continue;
    peak = std::fmax(peak, true_peak::window_peak(w));
  }
}

void scan_channel(std::span<const float> x, float& peak) {
  peak = sample_peak(x, peak);
  if (x.size() >= 16) scan_windows(x.data(), x.size() - 15, peak);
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

struct IntegratedMeter::State {
  explicit State(double r) : k(r), m(util::round_cast<std::size_t>(0.1 * r)) {}
  KWeighting k;
  Channel fl;
  Channel fr;
  std::size_t m;              // samples per 100 ms step
  std::size_t n = 0;          // samples fed
  std::size_t in_step = 0;    // samples of the step being summed
  double e = 0.0;             // its energy so far
  std::vector<double> energy;  // one per whole step
};

IntegratedMeter::IntegratedMeter(double rate) : s_(std::make_unique<State>(rate)) {}
IntegratedMeter::~IntegratedMeter() = default;
IntegratedMeter::IntegratedMeter(IntegratedMeter&&) noexcept = default;
IntegratedMeter& IntegratedMeter::operator=(IntegratedMeter&&) noexcept = default;

void IntegratedMeter::add(std::span<const float> left, std::span<const float> right) {
  State& s = *s_;
  const std::size_t n = std::min(left.size(), right.size());
  s.n += n;
  if (s.m == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double yl = s.fl.run(s.k, static_cast<double>(left[i]));
    const double yr = s.fr.run(s.k, static_cast<double>(right[i]));
    s.e += yl * yl + yr * yr;
    if (++s.in_step == s.m) {
      s.energy.push_back(s.e);
      s.e = 0.0;
      s.in_step = 0;
    }
  }
}

double IntegratedMeter::loudness() const {
  const State& s = *s_;
  if (s.m == 0 || s.n / 4 < s.m) return kNegInf;  // n < 4m without overflow
  const double scale = 4.0 * static_cast<double>(s.m);
  std::vector<double> z(s.energy.size() - 3);
  for (std::size_t b = 0; b < z.size(); ++b) {
    z[b] = (s.energy[b] + s.energy[b + 1] + s.energy[b + 2] + s.energy[b + 3]) / scale;
  }
  return gated_loudness(z);
}

double integrated(std::span<const float> left, std::span<const float> right, double rate) {
  IntegratedMeter meter(rate);
  meter.add(left, right);
  return meter.loudness();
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
  float peak = 0.0f;
  scan_channel(left, peak);
  scan_channel(right, peak);
  return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : kNegInf;
}

float sample_peak(std::span<const float> x, float start) {
  for (float v : x) start = std::fmax(start, std::fabs(v));
  return start;
}

PeakScan::PeakScan(float start_peak) : peak_(start_peak) {}

void PeakScan::add(std::span<const float> x) {
  const std::size_t len = x.size();
  // Windows that start among the samples carried over from the last block.
  if (carried_ > 0) {
    float joined[30];
    const std::size_t from_x = std::min<std::size_t>(15, len);
    std::copy_n(carry_, carried_, joined);
    std::copy_n(x.data(), from_x, joined + carried_);
    const std::size_t t = carried_ + from_x;
    const std::size_t starts = t >= 16 ? std::min(carried_, t - 15) : 0;
    scan_windows(joined, starts, peak_);
  }
  if (len >= 16) scan_windows(x.data(), len - 15, peak_);
  // The last 15 samples seen start the windows still to come.
  float last[15];
  const std::size_t keep = std::min<std::size_t>(15, carried_ + len);
  const std::size_t from_x = std::min(keep, len);
  const std::size_t from_carry = keep - from_x;
  std::copy_n(carry_ + (carried_ - from_carry), from_carry, last);
  std::copy_n(x.data() + (len - from_x), from_x, last + from_carry);
  std::copy_n(last, keep, carry_);
  carried_ = keep;
}

}  // namespace tessaline_core::loudness
