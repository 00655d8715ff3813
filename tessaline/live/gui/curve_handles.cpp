/*
 * Converts between pointer positions, velocities and the nine handles of a velocity curve, and
 * words two lines of text. A drag passes through `output_at` to get a velocity, then through
 * `dragged`, which takes a Touch by value and returns the edited copy. No state is kept between
 * calls.
 */
#include "tessaline/live/gui/curve_handles.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tessaline::live::gui {

std::uint8_t handle_input(int handle) {
  // Handle 1 gives 1 + 15.75 = 16.75, so 17.
  return static_cast<std::uint8_t>(std::lround(1.0 + 126.0 * std::clamp(handle, 0, 8) / 8.0));
}

std::optional<std::uint8_t> output_at(float bottom, float side, float y) {
  if (!(side > 0) || !std::isfinite(side) || !std::isfinite(bottom) || !std::isfinite(y)) return std::nullopt;
  const double a = std::round((bottom - y) / side * 126.0 + 1.0);
  return static_cast<std::uint8_t>(std::clamp(a, 1.0, 127.0));
}

touch::Touch dragged(touch::Touch t, int handle, std::uint8_t a) {
  if (handle == kSoftestHandle) {
    t.softest = std::min(t.loudest, a);
  } else if (handle == kLoudestHandle) {
    t.loudest = std::max(t.softest, a);
    t.points[7] = 1.0;
  } else if (handle > 0 && handle < 8) {
    if (t.shape != touch::Shape::Custom) {
      // Must come before the shape changes, so that `as_drawn` still works from the old shape.
      t.points = t.as_drawn();
      t.shape = touch::Shape::Custom;
    }
    const int lo = std::min(t.softest, t.loudest);
    const int hi = std::max(t.softest, t.loudest);
    // The point is a share of the span from softest to loudest: with 20 and 100, output 60 stores
    // 0.5. Equal ends leave no span to divide by, so 1.0 is stored.
    t.points[static_cast<std::size_t>(handle - 1)] =
        hi > lo ? std::clamp(static_cast<double>(a - lo) / (hi - lo), 0.0, 1.0) : 1.0;
  }
  return t;
}

bool resettable(const touch::Touch& t) {
  const touch::Touch d;
  return t.points != d.points || t.amount != d.amount || t.softest != d.softest || t.loudest != d.loudest ||
         t.shape != d.shape;
}

std::string keyboard_text(bool host, std::optional<std::string_view> midi_input) {
  return "Keyboard: " + std::string(host ? "the host's notes" : midi_input.value_or("none chosen"));
}

std::string last_note_text(std::optional<std::pair<std::uint8_t, std::uint8_t>> last) {
  if (!last) return "Play a key to test.";
  return fmt::format("Last note: {} in, {} out", last->first, last->second);
}

}  // namespace tessaline::live::gui
