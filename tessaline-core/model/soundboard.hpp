#pragma once
// A seeded soundboard: its modes, and its relative response over the audible range.
#include <cstdint>
#include <vector>

namespace tessaline_core::model {

struct BoardMode {
  double freq = 0.0;  // Hz
  double t60 = 0.0;   // s
  double gain = 0.0;
  friend bool operator==(const BoardMode&, const BoardMode&) = default;
};

struct ResponsePoint {
  double log2_freq = 0.0;
  double level = 0.0;  // against the geometric mean of its neighbourhood
  friend bool operator==(const ResponsePoint&, const ResponsePoint&) = default;
};

struct Soundboard {
  static constexpr std::size_t kPoints = 1200;  // log-spaced, 25 Hz to 20 kHz

  std::vector<BoardMode> modes;  // ascending frequency
  std::vector<ResponsePoint> response;

  // The board of a piano of `size` (the knob), drawn from the engine seed.
  static Soundboard make(double size, std::uint64_t seed);

  friend bool operator==(const Soundboard&, const Soundboard&) = default;
};

}  // namespace tessaline_core::model
