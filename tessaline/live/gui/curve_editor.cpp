// The curve editor: a slider's eight bars along the keyboard, drawn with the pointer.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/knob_steps.hpp"

namespace tessaline::live::gui {

CurveScale curve_scale(const tessaline_core::params::ParamSpec& spec) {
  CurveScale s;
  s.lowest = spec.min;
  s.highest = spec.max;
  s.step = std::max(0.01, fine_step(spec));
  s.decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(s.step) - 1e-9)), 0, 4);
  return s;
}

double snapped_bar(const CurveScale& s, double value) {
  const double grid = std::round(value / s.step) * s.step;
  const double scale = std::pow(10.0, s.decimals);
  return std::clamp(std::round(grid * scale) / scale, s.lowest, s.highest);
}

double flat_value(const CurveScale& s, const std::array<double, 8>& bars) {
  return snapped_bar(s, std::accumulate(bars.begin(), bars.end(), 0.0) / 8.0);
}

double clamped_shift(const CurveScale& s, const std::array<double, 8>& bars, double shift) {
  const auto [lo, hi] = std::ranges::minmax(bars);
  // Bars always lie inside the range, so the lower limit never passes the upper.
  return std::min(std::max(shift, s.lowest - lo), s.highest - hi);
}

std::string bar_text(const CurveScale& s, double value) {
  std::string text = fmt::format("{:.{}f}", value, s.decimals);
  if (std::ranges::all_of(text, [](char c) { return c == '-' || c == '0' || c == '.'; }))
    text = fmt::format("{:.{}f}", 0.0, s.decimals);
  return text;
}

}  // namespace tessaline::live::gui
