/*
 * Works out the file strip's edges, marker positions, loudness bars and progress texts from plain
 * numbers, drawing nothing and keeping no state. The inner width from the geometry is what both
 * the markers and the bar count scale to.
 */
#include "tessaline/live/gui/file_strip.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tessaline::live::gui {

StripGeometry StripGeometry::of(float x0, float content_right) {
  StripGeometry g;
  g.left = x0 + 456;
  g.right = content_right - 356;
  g.inner_left = g.left + 4;
  g.inner_width = g.right - g.left - 8;
  return g;
}

float StripGeometry::marker_x(double seconds, double length) const {
  const double len = length > 0.001 ? length : 0.001;
  const double share = std::isfinite(seconds) ? std::clamp(seconds / len, 0.0, 1.0) : 0.0;
  return inner_left + (inner_width > 0 ? inner_width : 0.0f) * static_cast<float>(share);
}

std::vector<Bar> envelope_bars(std::span<const float> levels, float inner_width) {
  std::vector<Bar> bars;
  if (!(inner_width >= 3) || levels.empty()) return bars;
  float norm = 1e-9f;
  for (const float v : levels) {
    if (v > norm) norm = v;  // NaN never compares greater
  }
  const std::size_t n = levels.size();
  const auto count = static_cast<std::size_t>(std::floor(inner_width / 3));
  bars.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Ten levels over four bars give 0-2, 2-5, 5-7 and 7-10, ends excluded. With fewer levels than
    // bars, from + 1 keeps each slice non-empty, so neighbours repeat a level.
    const std::size_t from = i * n / count;
    const std::size_t to = std::min(std::max((i + 1) * n / count, from + 1), n);
    float m = 0;
    for (std::size_t k = from; k < to; ++k) {
      if (levels[k] > m) m = levels[k];
    }
    const float a = m / norm;
    // A quarter of the loudest level stands at 38 × 0.5 = 19 points.
    if (a > 0) bars.push_back({i, std::max(2.0f, 38.0f * std::sqrt(a))});
  }
  return bars;
}

std::string rendering_text(std::uint32_t tenths) {
  return fmt::format("Rendering {:.0f}% (stop)", static_cast<double>(tenths) / 10.0);
}

std::string making_video_text(std::uint32_t tenths) {
  return fmt::format("Making video {}%\u2026", std::min<std::uint32_t>(tenths, 1000) / 10);
}

}  // namespace tessaline::live::gui
