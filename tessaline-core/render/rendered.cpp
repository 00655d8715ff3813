#include "tessaline-core/render/rendered.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::render {

Rendered finish(std::vector<double> left, std::vector<double> right, double gain,
                double last_event_seconds, std::size_t rendered, std::size_t notes,
                std::size_t extra, std::uint32_t rate) {
  // The caller's count can exceed what the channels hold; reading past them is never right.
  const std::size_t n = std::min({rendered, left.size(), right.size()});
  const auto h = util::sat_cast<std::size_t>(std::ceil(last_event_seconds * static_cast<double>(rate)));
  const std::size_t floor_len = std::min(n, h);

  std::size_t len = floor_len;
  for (std::size_t i = n; i > floor_len; --i) {
    if (std::fabs(left[i - 1] * gain) > kSilentTail || std::fabs(right[i - 1] * gain) > kSilentTail) {
      len = i;
      break;
    }
  }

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
  r.notes = notes;
  r.extra = extra;
  r.rate = rate;
  r.seconds = rate == 0 ? 0.0 : static_cast<double>(len) / static_cast<double>(rate);
  r.peak_db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak))
                          : -std::numeric_limits<double>::infinity();
  return r;
}

}  // namespace tessaline_core::render
