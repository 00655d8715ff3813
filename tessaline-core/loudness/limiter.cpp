/*
 * Scales each stereo sample, derives from its louder channel the gain that keeps it at the
 * ceiling, and applies a running mean of those gains to the signal as it was one look-ahead
 * earlier. The delay line and the gain ring share one index and one length, so a peak leaves just
 * when the mean has come down to its gain. Ring, hold and slow level carry over between calls, so
 * blocks must arrive in order.
 */
#include "tessaline-core/loudness/limiter.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::loudness {
namespace {

std::size_t look_ahead(double rate) {
  return std::max<std::size_t>(util::sat_cast<std::size_t>(std::floor(0.005 * rate)), 1);
}

float db_of(float gain) { return 20.0f * std::log10(std::fmax(gain, 0.000001f)); }

}  // namespace

// Sizes are read from delay_, so it must stay declared before gains_ and sum_. The sum matches a
// ring full of ones, making the first mean 1.
Limiter::Limiter(double rate, float ceiling)
    : delay_(look_ahead(rate), {0.0f, 0.0f}),
      gains_(delay_.size(), 1.0f),
      sum_(static_cast<double>(delay_.size())),
      ceiling_(ceiling),
      release_(static_cast<float>(1.0 - std::exp(-1.0 / (0.2 * rate)))) {}

Limiter Limiter::with_ceiling(double rate, float ceiling) { return Limiter(rate, ceiling); }

Limiter Limiter::live(double rate) {
  Limiter l(rate, 0.891f);
  l.fall_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.25 * rate)));
  l.rise_db_ = static_cast<float>(5.0 / rate);
  return l;
}

float Limiter::process(std::span<float> left, std::span<float> right, float start_gain,
                       float end_gain) {
  const util::FtzGuard ftz;
  const std::size_t n = std::min(left.size(), right.size());
  const bool ramp = start_gain != end_gain;
  // The last sample stops one step short of end_gain: 0 to 1 over four samples gives 0, 0.25, 0.5,
  // 0.75, and the next block can start at 1.
  const float step = ramp ? (end_gain - start_gain) / static_cast<float>(std::max<std::size_t>(n, 1)) : 0.0f;
  const bool live = is_live();
  const std::size_t len = gains_.size();
  const double len_f = static_cast<double>(len);
  float smallest = 1.0f;

  for (std::size_t i = 0; i < n; ++i) {
    const float gi = ramp ? start_gain + static_cast<float>(i) * step : start_gain;
    float xl = left[i] * gi;
    float xr = right[i] * gi;
    // An infinite sample would otherwise pull the gain to zero.
    if (!std::isfinite(xl)) xl = 0.0f;
    if (!std::isfinite(xr)) xr = 0.0f;
    const float p = std::max(std::fabs(xl), std::fabs(xr));

    if (p > ceiling_) {
      gain_ = std::fmin(gain_, ceiling_ / p);
      // Holds through the sample at which this peak leaves the delay line. With ceiling 0.5, a
      // peak of 1.0 and 240 samples, all 240 averaged targets are then at most 0.5.
      hold_ = len;
    } else if (hold_ > 0) {
      --hold_;
    } else if (live && level_db_ < -2.0f) {
      // After long limiting the gain climbs back in a straight line, not exponentially.
      gain_ = std::pow(10.0f, std::fmin(db_of(gain_) + rise_db_, 0.0f) / 20.0f);
    } else if (gain_ < 1.0f) {
      const float g = gain_ + (1.0f - gain_) * release_;
      // The exponential only creeps towards 1; snapping lets the live kind reach the branch below
      // that skips the logarithms.
      gain_ = (live && 1.0f - g < 0.001f) ? 1.0f : g;
    }

    float target;
    if (!live) {
      target = gain_;
    } else if (gain_ >= 1.0f && level_db_ >= 0.0f) {
      target = 1.0f;
    } else {
      const float pd = db_of(gain_);
      // The level sinks smoothly towards the peak gain but rises at a fixed rate, so brief peaks
      // barely move it.
      if (level_db_ > pd) {
        level_db_ += (pd - level_db_) * fall_;
      } else {
        level_db_ = std::fmin(level_db_ + rise_db_, pd);
      }
      target = std::fmin(gain_, std::pow(10.0f, level_db_ / 20.0f));
    }

    // The mean of the last L targets ramps the gain down over the look-ahead before a peak.
    sum_ += static_cast<double>(target) - static_cast<double>(gains_[pos_]);
    gains_[pos_] = target;
    const double mean = sum_ / len_f;
    const float applied = std::isnan(mean) ? 1.0f : static_cast<float>(std::fmin(mean, 1.0));

    const auto out = delay_[pos_];
    delay_[pos_] = {xl, xr};
    if (++pos_ == len) {
      pos_ = 0;
      // Once per turn of the ring the running sum is rebuilt, so rounding cannot drift.
      double s = 0.0;
      for (float g : gains_) s += static_cast<double>(g);
      sum_ = s;
    }
    left[i] = out[0] * applied;
    right[i] = out[1] * applied;
    smallest = std::fmin(smallest, applied);
  }
  return smallest;
}

}  // namespace tessaline_core::loudness
