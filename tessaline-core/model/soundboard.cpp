/*
 * Draws a random set of resonant modes and tabulates how far their summed response lies above or
 * below its local average. Soundboard::make runs the steps in order: draw_modes fills the mode
 * list, level_at sums it at each grid frequency, and a sliding mean takes out the broad trend. The
 * random draws depend on the seed alone, while size moves the lowest mode.
 */
#include "tessaline-core/model/soundboard.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::model {
namespace {

constexpr std::uint64_t kBoardStream = 0x9e3779b97a417638ULL;
constexpr double kTopMode = 6000.0;  // Hz
constexpr double kLog2Lowest = 4.643856189774724;  // log2(25)
constexpr double kLog2Span = 9.643856189774723;    // log2(20000 / 25)
constexpr std::size_t kHalfWindow = 40;

// Modes from the lowest up to 6 kHz, spaced wider as they climb; they ring shorter and softer
// toward the top.
std::vector<BoardMode> draw_modes(double size, std::uint64_t seed) {
  // A size of 0.5 starts at 70 Hz; sizes of 1 and above start at 50 Hz.
  const double lowest = 50.0 + 40.0 * (1.0 - util::nan_min(size, 1.0));
  util::SplitMix64 rng(seed ^ kBoardStream);
  const double span = std::log(kTopMode / lowest);
  std::vector<BoardMode> modes;
  for (double f = lowest; f < kTopMode;) {
    const double q = util::clamp(std::log(f / lowest) / span, 0.0, 1.0);
    // Each mode takes three draws, in the order t60, gain, step; another order or count would give
    // a different board for the same seed.
    const double t60 = 0.55 * std::pow(0.1, q) * (0.7 + 0.6 * rng.uniform());
    const double gain = std::pow(f / 150.0, -0.15) * (0.4 + rng.uniform());
    modes.push_back({f, t60, gain});
    // From 50 Hz, a draw of 0.5 steps 18.2 Hz.
    f += (rng.uniform() + 0.5) * (0.004 * f + 18.0);
  }
  return modes;
}

// Magnitude of the modes' summed resonances at one frequency.
double level_at(const std::vector<BoardMode>& modes, double freq) {
  double p = 0.0, q = 0.0;
  for (const auto& m : modes) {
    const double r = freq / m.freq;
    // This is r / Q, with Q = pi * f * t60 / ln(1000). At r = 1, b is 0 and the mode adds gain * Q
    // to p.
    const double a = r / (util::kPi * m.freq * m.t60 / 6.9078);
    const double b = 1.0 - r * r;
    p += m.gain * r * a / (a * a + b * b);
    q += m.gain * r * b / (a * a + b * b);
  }
  // The floor keeps the logarithm taken in make finite.
  return util::nan_max(std::sqrt(p * p + q * q), 1e-12);
}

}  // namespace

Soundboard Soundboard::make(double size, std::uint64_t seed) {
  Soundboard board;
  board.modes = draw_modes(size, seed);
  std::vector<double> x(kPoints), log_level(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    x[i] = kLog2Lowest + kLog2Span * static_cast<double>(i) / static_cast<double>(kPoints - 1);
    log_level[i] = std::log(level_at(board.modes, std::exp2(x[i])));
  }
  // Each point against the geometric mean of its neighbourhood, from the unsmoothed levels.
  board.response.resize(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    const std::size_t lo = i > kHalfWindow ? i - kHalfWindow : 0;
    const std::size_t hi = std::min(i + kHalfWindow, kPoints - 1);
    double sum = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) sum += log_level[j];
    const double mean = sum / static_cast<double>(hi - lo + 1);
    // Subtracting logarithms divides by the geometric mean, so 1 means level with the
    // neighbourhood and a common gain factor cancels.
    board.response[i] = {x[i], std::exp(log_level[i] - mean)};
  }
  return board;
}

}  // namespace tessaline_core::model
