#include "tessaline-core/loudness/meters.hpp"

#include <cmath>
#include <limits>

#include "tessaline-core/loudness/true_peak_windows.hpp"

namespace tessaline_core::loudness {
namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr std::size_t kTaps = 16;
// Raises noted per channel at most (8 bytes each); a signal that keeps rising beyond them (a long
// crescendo) is settled by a replay instead.
constexpr std::size_t kMostRaises = std::size_t{1} << 15;

}  // namespace

void TruePeakMeter::add(std::span<const float> left, std::span<const float> right) {
  if (pass_ == Pass::Done) return;
  if (pass_ == Pass::Left) return left_.replay->add(left);
  if (pass_ == Pass::Right) return right_.replay->add(right);
  left_.sample_peak = sample_peak(left, left_.sample_peak);
  right_.sample_peak = sample_peak(right, right_.sample_peak);
  // What each scan starts from is at least this much: the sample peaks so far (for the right
  // channel, of both).
  for (std::size_t ch = 0; ch < 2; ++ch) {
    Channel& c = ch == 0 ? left_ : right_;
    const std::span<const float> x = ch == 0 ? left : right;
    c.work.insert(c.work.end(), x.begin(), x.end());
    scan(c, ch == 0 ? c.sample_peak : std::fmax(left_.sample_peak, c.sample_peak));
    if (c.work.size() >= kTaps) c.work.erase(c.work.begin(), c.work.end() - (kTaps - 1));
  }
}

void TruePeakMeter::scan(Channel& c, float floor) {
  c.running = std::fmax(c.running, floor);
  // A raise to no more than the start can never be the one that tells.
  while (c.first < c.raises.size() && !(c.raises[c.first].to > floor)) ++c.first;
  if (c.first > 4096 && c.first * 2 > c.raises.size()) {
    c.raises.erase(c.raises.begin(), c.raises.begin() + static_cast<std::ptrdiff_t>(c.first));
    c.first = 0;
  }
  if (c.work.size() < kTaps) return;
  const std::size_t windows = c.work.size() - (kTaps - 1);
  for (std::size_t s = 0; s < windows; ++s) {
    const float* w = c.work.data() + s;
    const float middle = std::fmax(std::fabs(w[7]), std::fabs(w[8]));
    if (c.running > 1.5f * middle) continue;
    const float v = true_peak::window_peak(w);
    if (!(v > c.running)) continue;
    c.running = v;
    // Once one is left out, those after it would not tell either.
    if (!c.overflow && c.raises.size() - c.first < kMostRaises) c.raises.push_back({v, middle});
    else c.overflow = true;
  }
}

std::optional<float> TruePeakMeter::from_start(const Channel& c, float start) {
  // Until the scan from the sample peaks so far first rises above `start`, the scan from `start`
  // stays at `start` (every window it would take, that one took too); at that window both rise to
  // the same value, and go on alike, unless the scan from `start` passes over it.
  if (!(c.running > start)) return start;
  for (std::size_t i = c.first; i < c.raises.size(); ++i) {
    if (!(c.raises[i].to > start)) continue;
    if (start > 1.5f * c.raises[i].middle) return std::nullopt;
    return c.running;
  }
  return std::nullopt;  // that window was not noted (too many were)
}

void TruePeakMeter::settle_right(float left_peak) {
  const float start = std::fmax(left_peak, right_.sample_peak);
  if (auto p = from_start(right_, start)) {
    peak_ = *p;
    pass_ = Pass::Done;
  } else {
    right_.replay.emplace(start);
    pass_ = Pass::Right;
  }
}

bool TruePeakMeter::another_pass() {
  left_.work.clear();
  right_.work.clear();
  switch (pass_) {
    case Pass::First:
      if (auto p = from_start(left_, left_.sample_peak)) {
        settle_right(*p);
      } else {
        left_.replay.emplace(left_.sample_peak);
        pass_ = Pass::Left;
      }
      break;
    case Pass::Left: settle_right(left_.replay->peak()); break;
    case Pass::Right:
      peak_ = right_.replay->peak();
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
