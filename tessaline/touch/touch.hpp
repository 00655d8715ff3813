#pragma once
// The touch curve: reshapes keyboard velocities so that a light or a heavy keyboard feels right.
// A plain value; curve() is cheap and allocation-free, fit for the sound thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::touch {

enum class Shape : std::uint8_t { Linear = 0, Light = 1, Heavy = 2, Fixed = 3, Custom = 4 };

// A default-made curve is the default one: Linear, amount 0.5, the full range, a straight drawn
// line, this keyboard only.
struct Touch {
  // The drawn curve at x = 0.125, 0.25, …, 1.
  std::array<double, 8> points{0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0};
  // How strongly "Light" and "Heavy" bend; used clamped to [0, 1].
  double amount = 0.5;
  std::uint8_t softest = 1;
  std::uint8_t loudest = 127;
  Shape shape = Shape::Linear;
  bool all_notes = false;

  // 0 to 1 for finite x (x is clamped to [0, 1] first).
  double curve(double x) const;
  // The curve sampled where `points` lie, to start a drawn curve from the one in use.
  std::array<double, 8> as_drawn() const;
  // A velocity 1 to 127 through the curve and the softest/loudest bounds.
  std::uint8_t velocity(std::uint8_t v) const;

  // Exact: every field, the amount and the points compared as doubles.
  friend bool operator==(const Touch&, const Touch&) = default;

  // One line, the form kept in the settings and in the plug-in's state: the shape's word, the
  // amount (3 decimals), softest, loudest, the eight points (4 decimals), and "all" when
  // all_notes is on; "linear 0.500 1 127 0.1250 … 1.0000" for the default curve. Decimals are
  // the exact value's, an exact tie going to the even digit.
  std::string text() const;
  // The curve a text() line gives back, its words parted by any Unicode white space; none when
  // a word of the first twelve is missing or unreadable, the amount is not finite, or softest or
  // loudest lies outside 1 to 127. The amount and the points are limited to [0, 1] (a NaN point
  // stays), the shape word read without regard to ASCII case, words after the 13th ignored.
  static std::optional<Touch> from_text(std::string_view text);
};

// The label of a shape, in the touch panel's order: "Linear", "Light", "Heavy", "Fixed", "Custom".
const char* label(Shape shape);

}  // namespace tessaline::touch
