// The level meters' fall and held peaks.
#include "tessaline/live/meters.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::live {

namespace {

constexpr auto kPeakHold = std::chrono::milliseconds(1500);

// An instant earlier than `since` (a clock that went back) counts as no time passed.
bool passed(Instant now, Instant since, std::chrono::steady_clock::duration d) { return now > since && now - since > d; }

float fall(float old, float now, float by) { return std::isnan(old) ? now : std::max(now, by * old); }

}  // namespace

void Meters::take(const Reading& reading, Instant now) {
  const float l = reading.left;
  const float r = reading.right;
  levels_[0] = fall(levels_[0], l, 0.85f);
  levels_[1] = fall(levels_[1], r, 0.85f);
  limiting_ = fall(limiting_, reading.reduction, 0.9f);

  const bool expired = passed(now, peak_at_, kPeakHold);
  if (l > peaks_[0] || r > peaks_[1]) {
    if (expired) peaks_ = {0.0f, 0.0f};
    peaks_[0] = std::max(peaks_[0], l);
    peaks_[1] = std::max(peaks_[1], r);
    peak_at_ = now;
  } else if (expired) {
    peaks_ = {l, r};
    peak_at_ = now;
  }
}

}  // namespace tessaline::live
