#pragma once
// Level regulation by key and velocity: the strike (first-fall) setting, the instrument's
// regulation and the level of the top octaves. Built once per process on first use, then
// shared read-only; db is a pure read on any thread.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline_core::regulate {

struct Regulation {
  std::vector<double> velocities;       // ascending, at least one
  std::vector<std::vector<double>> db;  // 88 rows [key - 21][layer]

  friend bool operator==(const Regulation&, const Regulation&) = default;

  static const Regulation* strike();
  static const Regulation* strike_evened();  // strike smoothed along the keys
  static const Regulation* built_in();
  static const Regulation* top_level();

  static std::expected<Regulation, std::string> parse(std::string_view text);
  // Each velocity column: a 7-key running median, then a 3-key running mean.
  static Regulation evened(const Regulation& table);

  // dB for MIDI note k (held at 21 and 108) at velocity x. A table that skipped parse's checks
  // may stop the program with an index error.
  static double db_at(const Regulation& table, std::uint8_t k, double x);
};

}  // namespace tessaline_core::regulate
