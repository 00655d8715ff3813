/*
 * Turns a position into a clamped share of a track, then scales that share into a range of values.
 */
#include "tessaline/live/gui/pointer_map.hpp"

#include <algorithm>
#include <cmath>

namespace tessaline::live::gui {

std::optional<double> share_along(double from, double to, double at) {
  const double span = to - from;
  // Written as a negation so that a NaN span is refused too.
  if (!(span > 0) || !std::isfinite(span) || !std::isfinite(at)) return std::nullopt;
  return std::clamp((at - from) / span, 0.0, 1.0);
}

std::optional<double> value_along(double lowest, double highest, double from, double to, double at) {
  const auto f = share_along(from, to, at);
  if (!f) return std::nullopt;
  // Over a track from 0 to 200, position 50 in the range 20 to 80 gives 35.
  return lowest + (highest - lowest) * *f;
}

}  // namespace tessaline::live::gui
