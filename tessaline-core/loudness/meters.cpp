#include "tessaline-core/loudness/meters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::loudness {
namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kTaps = 16;
constexpr std::size_t kSpan = 256;  // windows whose bound is checked at once

// No interpolated value exceeds this many times the largest magnitude among its 16 samples (the
// sum of the taps' magnitudes, with room for the rounding of a 16-term float sum).
float tap_bound(const std::array<parts::Phase, 3>& phases) {
  float most = 0.0f;
  for (const auto& h : phases) {
    float sum = 0.0f;
    for (float v : h) sum += std::fabs(v);
    most = std::fmax(most, sum);
  }
  return most * 1.001f;
}

}  // namespace

IntegratedMeter::IntegratedMeter(double rate) : step_(util::round_cast<std::size_t>(0.1 * rate)), k_(rate) {}

void IntegratedMeter::take(std::span<const float> frames) {
  if (step_ == 0) return;
  const double scale = 4.0 * static_cast<double>(step_);
  for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
    const double yl = left_.run(k_, static_cast<double>(frames[i]));
    const double yr = right_.run(k_, static_cast<double>(frames[i + 1]));
    energy_ += yl * yl + yr * yr;
    if (++in_step_ < step_) continue;
    last_ = {last_[1], last_[2], last_[3], energy_};
    energy_ = 0.0;
    in_step_ = 0;
    if (++steps_ >= 4) blocks_.push_back((last_[0] + last_[1] + last_[2] + last_[3]) / scale);
  }
}

double IntegratedMeter::lufs() const {
  if (steps_ < 4) return kNegInf;
  return gated_loudness(blocks_);
}

TruePeakMeter::TruePeakMeter() : phases_(parts::interpolation_phases()) {}

void TruePeakMeter::take(std::span<const float> frames) {
  const std::size_t n = frames.size() / 2;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    Channel& c = ch == 0 ? left_ : right_;
    if (pass_ == Pass::Done || (pass_ == Pass::Left && ch == 1) || (pass_ == Pass::Right && ch == 0)) continue;
    for (std::size_t i = 0; i < n; ++i) c.work.push_back(frames[2 * i + ch]);
    if (pass_ == Pass::First) {
      for (std::size_t i = 0; i < n; ++i) c.sample_peak = std::fmax(c.sample_peak, std::fabs(frames[2 * i + ch]));
      // The right channel's scan starts from at least the left channel's sample peak.
      first_pass(c, ch == 0 ? c.sample_peak : std::fmax(left_.sample_peak, c.sample_peak));
    } else {
      replay(c);
    }
    if (c.work.size() >= kTaps) c.work.erase(c.work.begin(), c.work.end() - (kTaps - 1));
  }
}

void TruePeakMeter::first_pass(Channel& c, float floor) {
  if (c.work.size() < kTaps) return;
  const std::size_t windows = c.work.size() - (kTaps - 1);
  const float bound = tap_bound(phases_);
  for (std::size_t from = 0; from < windows; from += kSpan) {
    const std::size_t to = std::min(windows, from + kSpan);
    float loudest = 0.0f;
    for (std::size_t i = from; i < to + kTaps - 1; ++i) loudest = std::fmax(loudest, std::fabs(c.work[i]));
    // Nothing here can rise above what the channel's scan starts from.
    if (bound * loudest <= floor) continue;
    for (std::size_t s = from; s < to; ++s) {
      const float* w = c.work.data() + s;
      const float v = parts::interpolated_peak(w, phases_);
      c.window_peak = std::fmax(c.window_peak, v);
      // Only such a window can be skipped by the scan while it would raise the peak.
      if (v > 1.5f * std::fmax(std::fabs(w[7]), std::fabs(w[8]))) c.risky_peak = std::fmax(c.risky_peak, v);
    }
  }
}

// The scan of `true_peak_db` itself, from the running peak it would have.
void TruePeakMeter::replay(Channel& c) {
  if (c.work.size() < kTaps) return;
  const std::size_t windows = c.work.size() - (kTaps - 1);
  for (std::size_t s = 0; s < windows; ++s) {
    const float* w = c.work.data() + s;
    if (c.replayed > 1.5f * std::fmax(std::fabs(w[7]), std::fabs(w[8]))) continue;
    c.replayed = std::fmax(c.replayed, parts::interpolated_peak(w, phases_));
  }
}

void TruePeakMeter::settle_right(float left_peak) {
  const float start = std::fmax(left_peak, right_.sample_peak);
  if (right_.risky_peak > start) {
    right_.replayed = start;
    pass_ = Pass::Right;
  } else {
    peak_ = std::fmax(start, right_.window_peak);
    pass_ = Pass::Done;
  }
}

bool TruePeakMeter::another_pass() {
  left_.work.clear();
  right_.work.clear();
  switch (pass_) {
    case Pass::First:
      // A window can only matter when it rises above the channel's own sample peak.
      if (left_.risky_peak > left_.sample_peak) {
        left_.replayed = left_.sample_peak;
        pass_ = Pass::Left;
      } else {
        settle_right(std::fmax(left_.sample_peak, left_.window_peak));
      }
      break;
    case Pass::Left: settle_right(left_.replayed); break;
    case Pass::Right:
      peak_ = right_.replayed;
      pass_ = Pass::Done;
      break;
    case Pass::Done: break;
  }
  return pass_ != Pass::Done;
}

double TruePeakMeter::db() const {
  return peak_ > 0.0f ? 20.0 * std::log10(static_cast<double>(peak_)) : kNegInf;
}

}  // namespace tessaline_core::loudness
