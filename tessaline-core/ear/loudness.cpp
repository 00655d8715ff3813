/*
 * Turns band frames into one loudness figure and searches for the gain that makes two lists equal
 * by it. Each frame is scaled and reduced to a number by `frame_loudness`, and those numbers go to
 * `summarise`; the exact variant sends the frame through `spread` first. The gain search repeats
 * that whole exact path at every probe, twenty passes over `adjust` in all.
 */
#include "tessaline-core/ear/loudness.hpp"

#include <cmath>
#include <vector>

namespace tessaline_core::ear {
namespace {

constexpr double kThreshold = 6.309573444801933;        // 10^0.8: bands at or below add nothing
constexpr double kThresholdPower = 1.5275660582380728;  // kThreshold^0.23
constexpr double kDownSlope = 0.21134890398366465;      // 10^(-27 * 0.25 / 10): 27 dB per Bark

// Powers of the downward slope by band distance.
const std::array<double, kBands>& down_factors() {
  static const std::array<double, kBands> f = [] {
    std::array<double, kBands> a{};
    for (std::size_t d = 0; d < kBands; ++d) a[d] = std::pow(kDownSlope, static_cast<double>(d));
    return a;
  }();
  return f;
}

double frame_loudness(const BandFrame& frame, double g) {
  double sum = 0.0;
  // With g = 1, a 60 dB band (1e6) adds 23.99 - 1.53 = 22.46. A NaN band becomes the threshold in
  // `std::fmax` and so adds nothing.
  for (double e : frame) sum += std::pow(std::fmax(g * e, kThreshold), 0.23) - kThresholdPower;
  return 0.25 * sum;
}

// The mean of the frame loudnesses above a quarter of the loudest; 0 when none is above 0.
double summarise(const std::vector<double>& per_frame) {
  double m = 0.0;
  for (double l : per_frame) m = std::fmax(m, l);
  if (!(m > 0.0)) return 0.0;
  double sum = 0.0;
  std::size_t n = 0;
  // Loudnesses 8, 3, 2 and 1 put the cut at 2; the test is strict, so the result is (8 + 3) / 2 =
  // 5.5.
  for (double l : per_frame)
    if (l > 0.25 * m) {
      sum += l;
      ++n;
    }
  return sum / static_cast<double>(n);
}

BandFrame spread(const BandFrame& frame, double g) {
  const Tables& t = tables();
  const auto& down = down_factors();
  BandFrame out{};
  for (std::size_t k = 0; k < kBands; ++k) {
    const double c = frame[k] * g;
    if (c == 0.0) continue;
    const double level = 10.0 * std::log10(std::fmax(c, 0.000001));
    // In dB per Bark: a 40 dB band centred at 1 kHz gets 24 + 0.23 - 8 = 16.23; from about 101 dB
    // up the floor of 4 holds.
    const double slope = std::fmax(24.0 + 0.23 / t.band_centre_khz[k] - 0.2 * level, 4.0);
    const double up = std::pow(10.0, -slope * 0.25 / 10.0);
    double v = c;
    for (std::size_t j = k; j < kBands; ++j) {
      out[j] += v;
      v *= up;
    }
    for (std::size_t j = 0; j < k; ++j) out[j] += c * down[k - j];
  }
  return out;
}

}  // namespace

double loudness(std::span<const BandFrame> frames, double gain_db) {
  if (frames.empty()) return 0.0;
  const double g = std::pow(10.0, gain_db / 10.0);
  std::vector<double> per_frame;
  per_frame.reserve(frames.size());
  for (const auto& f : frames) per_frame.push_back(frame_loudness(f, g));
  return summarise(per_frame);
}

double loudness_exact(std::span<const BandFrame> frames, double gain_db) {
  if (frames.empty()) return 0.0;
  // The gain must go in before spreading: the upward slopes depend on level, so scaling an already
  // spread frame gives another result.
  const double g = std::pow(10.0, gain_db / 10.0);
  std::vector<double> per_frame;
  per_frame.reserve(frames.size());
  // Spread frames are measured at 0 dB, a gain of exactly 1.
  for (const auto& f : frames) per_frame.push_back(frame_loudness(spread(f, g), 1.0));
  return summarise(per_frame);
}

double gain_to_match_exact(std::span<const BandFrame> adjust, std::span<const BandFrame> reference) {
  const double target = loudness_exact(reference, 0.0);
  const bool louder = loudness_exact(adjust, 0.0) > target;
  // The search relies on loudness rising with gain. Halving 40 dB 19 times leaves an interval
  // under 0.0001 dB. An empty `adjust` is never louder than the target, so it ends just short of
  // +40.
  double lo = louder ? -40.0 : 0.0;
  double hi = louder ? 0.0 : 40.0;
  double probe = louder ? -20.0 : 20.0;
  for (int i = 0; i < 19; ++i) {
    if (i > 0) probe = (lo + hi) / 2.0;
    if (loudness_exact(adjust, probe) > target) hi = probe;
    else lo = probe;
  }
  return (lo + hi) / 2.0;
}

}  // namespace tessaline_core::ear
