#pragma once
// Level corrections of soft strokes below the voicing's softest layer, per key, soft layer and
// partial. Built once per process on first use, then shared read-only; db is a pure read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaline_core::voicing {

// Level corrections of soft strokes, below the voicing's softest layer.
struct Touch {
  std::vector<double> velocities;                    // ascending
  std::vector<std::vector<std::vector<double>>> db;  // [key - 21][layer][partial - 1]
  double top = 0.0;                                  // at and above this velocity, no correction

  friend bool operator==(const Touch&, const Touch&) = default;

  static const Touch* table();
  // The text read and checked (88 key rows, some velocity); nothing when it fails.
  static std::optional<Touch> read(std::string_view text);
  // dB for partial n (from 1) of MIDI note k at velocity x; 0 where there is no correction.
  static double db_at(const Touch& table, std::uint8_t k, double x, std::size_t n);
};

}  // namespace tessaline_core::voicing
