#pragma once
// High-frequency ping: for measured keys and velocities, the power and ring-down time of short
// components in a few fixed bands. Built once per process on first use, then shared read-only;
// `at` is a pure read on any thread that allocates its result.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline_core::ping {

using Element = std::optional<std::array<double, 2>>;  // (level dB, seconds to fall 60 dB)

// One band of a lookup's result.
struct Band {
  double low = 0.0;    // Hz
  double high = 0.0;   // Hz
  double power = 0.0;  // linear, sum of weighted 10^(dB/10)
  double time = 0.0;   // seconds to fall 60 dB

  friend bool operator==(const Band&, const Band&) = default;
};

struct Ping {
  std::vector<double> velocities;                                           // ascending
  std::vector<std::array<double, 2>> bands;                                 // (low Hz, high Hz)
  std::vector<std::pair<std::uint8_t, std::vector<std::vector<Element>>>> notes;  // sorted; [layer][band]

  friend bool operator==(const Ping&, const Ping&) = default;

  static const Ping* c5();
  static std::expected<Ping, std::string> parse(std::string_view text);

  // The bands with power at MIDI note k and velocity x, interpolated between the four measured
  // neighbours (power linearly, time geometrically by power).
  static std::vector<Band> at(const Ping& table, std::uint8_t k, double x);
};

}  // namespace tessaline_core::ping
