#pragma once
// How a note goes on after the strike: the recorded grands' late decay slopes and aftersound
// levels (ring table) and the per-partial ring-tone offsets. Built once per process on first
// use, then shared read-only; the lookups are pure reads on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaline_core::ring {

struct RingTable {
  std::vector<double> velocities;                                 // ascending, at least one
  std::vector<std::vector<std::vector<std::optional<double>>>> late;  // 88 rows [key - 21][layer][partial - 1], dB/s
  std::vector<std::vector<double>> after;                         // [key - 21][layer], dB; may be empty

  friend bool operator==(const RingTable&, const RingTable&) = default;

  static const RingTable* grands();
  static const RingTable* grands_b();  // differs in `after` only
  // The text read and checked (88 late rows, some velocity); nothing when it fails.
  static std::optional<RingTable> read(std::string_view text);

  // Amplitude decay rate (1/s) of partial n (from 1) of MIDI note k at velocity x.
  static std::optional<double> sigma(const RingTable& table, std::uint8_t k, double x, std::size_t n);
  // Aftersound level, dB; 0 where there is none.
  static double after_db(const RingTable& table, std::uint8_t k, double x);
};

struct RingTone {
  std::vector<std::vector<double>> partials;  // 88 rows [key - 21][partial - 1], dB offsets

  friend bool operator==(const RingTone&, const RingTone&) = default;

  static const RingTone* table();
  static std::optional<RingTone> read(std::string_view text);
};

}  // namespace tessaline_core::ring
