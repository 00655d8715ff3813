#pragma once
// A pointer position along a track or an area, as a value. A track that spans nothing (a window
// squeezed below its design size) or a position that is not a number takes no input, so no NaN
// ever reaches a parameter, a start point, the transport or the touch curve.
#include <optional>

namespace tessaline::live::gui {

// The share of the way from `from` to `to` that `at` stands, kept within 0..1; none when the
// span is 0 or less or `at` is not finite.
std::optional<double> share_along(double from, double to, double at);
// lowest + (highest - lowest) × the share; none as share_along.
std::optional<double> value_along(double lowest, double highest, double from, double to, double at);

}  // namespace tessaline::live::gui
