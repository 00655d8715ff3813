#pragma once
// The six seed settings of a piano's character, as set or derived from a tone seed.
#include <cstdint>

namespace tessaline_core::model {

struct Character {
  double range = 0.0;
  double spread = 0.0;
  double depth = 0.0;
  double texture = 0.0;
  double key_variation = 1.0;
  double attractor = 1.0;

  // The settings a seed gives at `strength` percent; strength 0 is the neutral piano
  // (0, 0, 0, 0, 1, 1). Any thread, no allocation.
  static Character of(std::uint64_t seed, double strength) noexcept;

  friend bool operator==(const Character&, const Character&) = default;
};

}  // namespace tessaline_core::model
