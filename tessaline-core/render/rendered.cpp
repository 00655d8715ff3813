/*
 * Turns rendered channels into a Rendered: a scan from the end finds the length to keep, the
 * samples up to it are converted or cut, and their peak is measured. Both entry points share the
 * scan and the bookkeeping of counts, duration and level. They differ in storage: one fills new
 * 32-bit vectors from 64-bit input with the gain applied, the other takes over the vectors it is
 * given.
 */
#include "tessaline-core/render/rendered.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::render {
namespace {

// The length once the silent tail is cut: never below the last event, never beyond `n`.
template <class T>
std::size_t kept_length(const std::vector<T>& left, const std::vector<T>& right, double gain,
                        double last_event_seconds, std::size_t n, std::uint32_t rate) {
  // Rounded up so that the last event stays inside the kept part: 1.00001 s at 48000 Hz is
  // 48000.48, which asks for 48001 samples.
  const auto h = util::sat_cast<std::size_t>(std::ceil(last_event_seconds * static_cast<double>(rate)));
  const std::size_t floor_len = std::min(n, h);
  for (std::size_t i = n; i > floor_len; --i) {
    const double l = static_cast<double>(left[i - 1]) * gain;
    const double r = static_cast<double>(right[i - 1]) * gain;
    // One loud channel is enough to stop the scan, and i is already a length here, not an index. A
    // NaN compares false and so counts as silent.
    if (std::fabs(l) > kSilentTail || std::fabs(r) > kSilentTail) return i;
  }
  return floor_len;
}

void count(Rendered& r, std::size_t len, std::size_t notes, std::size_t extra, std::uint32_t rate, float peak) {
  r.notes = notes;
  r.extra = extra;
  r.rate = rate;
  r.seconds = rate == 0 ? 0.0 : static_cast<double>(len) / static_cast<double>(rate);
  // Nothing is clipped, so the level can be positive: a peak of 2.0 gives about +6.02 dB, 0.5
  // about -6.02.
  r.peak_db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak))
                          : -std::numeric_limits<double>::infinity();
}

}  // namespace

Rendered finish(std::vector<double> left, std::vector<double> right, double gain,
                double last_event_seconds, std::size_t rendered, std::size_t notes,
                std::size_t extra, std::uint32_t rate) {
  // The caller's count can exceed what the channels hold; reading past them is never right.
  const std::size_t n = std::min({rendered, left.size(), right.size()});
  const std::size_t len = kept_length(left, right, gain, last_event_seconds, n, rate);

  Rendered r;
  r.left.resize(len);
  r.right.resize(len);
  float peak = 0.0f;
  for (std::size_t i = 0; i < len; ++i) {
    r.left[i] = static_cast<float>(left[i] * gain);
    r.right[i] = static_cast<float>(right[i] * gain);
    // fmax ignores a NaN sample.
    peak = std::fmax(peak, std::fmax(std::fabs(r.left[i]), std::fabs(r.right[i])));
  }
  left = {};
  right = {};
  count(r, len, notes, extra, rate, peak);
  return r;
}

Rendered finish_in_place(std::vector<float> left, std::vector<float> right, double last_event_seconds,
                         std::size_t notes, std::size_t extra, std::uint32_t rate) {
  const std::size_t n = std::min(left.size(), right.size());
  // Must come before the moves, which leave the parameters empty.
  const std::size_t len = kept_length(left, right, 1.0, last_event_seconds, n, rate);
  Rendered r;
  r.left = std::move(left);
  r.right = std::move(right);
  // Shrinking keeps the storage: giving it back would copy the whole render.
  r.left.resize(len);
  r.right.resize(len);
  float peak = 0.0f;
  for (std::size_t i = 0; i < len; ++i) peak = std::fmax(peak, std::fmax(std::fabs(r.left[i]), std::fabs(r.right[i])));
  count(r, len, notes, extra, rate, peak);
  return r;
}

}  // namespace tessaline_core::render
