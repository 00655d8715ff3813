#pragma once
// The touch curve: reshapes keyboard velocities so that a light or a heavy keyboard feels right.
// A plain value; curve() is cheap and allocation-free, fit for the sound thread.
#include <array>
#include <cstdint>

namespace tessaline::touch {

enum class Shape : std::uint8_t { Linear = 0, Light = 1, Heavy = 2, Fixed = 3, Custom = 4 };

struct Touch {
  // The drawn curve at x = 0.125, 0.25, …, 1.
  std::array<double, 8> points{};
  // How strongly "Light" and "Heavy" bend; used clamped to [0, 1].
  double amount = 0.0;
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
};

// The label of a shape, in the touch panel's order: "Linear", "Light", "Heavy", "Fixed", "Custom".
const char* label(Shape shape);

}  // namespace tessaline::touch
