#pragma once
// Spectral tone matching: for measured keys and velocities, a correction curve over frequency
// ratios to the fundamental and an overall level. Built once per process on first use, then
// shared read-only; the lookups are pure reads on any thread (curve allocates its result).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline_core::tonematch {

struct ToneMatch {
  std::vector<double> keys;                          // MIDI notes of the rows, ascending
  std::vector<double> velocities;                    // ascending
  std::vector<double> ratios;                        // positive, strictly ascending
  std::vector<std::vector<std::vector<double>>> db;  // [key row][layer][ratio]
  std::vector<std::vector<double>> level;            // [key row][layer], or empty

  friend bool operator==(const ToneMatch&, const ToneMatch&) = default;

  static const ToneMatch* c5();
  static const ToneMatch* even();

  static std::expected<ToneMatch, std::string> parse(std::string_view text);

  // dB; 0 when the table has no level.
  static double level_at(const ToneMatch& table, std::uint8_t k, double x);
  // One dB value per ratio, for MIDI note k at velocity x.
  static std::vector<double> curve(const ToneMatch& table, std::uint8_t k, double x);
  // The curve at frequency ratio rho, interpolated in the logarithm of the ratio. A curve of the
  // wrong length stops the program with an index error.
  static double at(const ToneMatch& table, std::span<const double> curve, double rho);
};

}  // namespace tessaline_core::tonematch
