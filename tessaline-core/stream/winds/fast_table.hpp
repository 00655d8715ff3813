#pragma once
// Process-wide tables of the wind engine, built once on first use and read without locks after:
// per instrument, the harmonic levels of every key and dynamic layer with the instrument's tone
// corrections worked in; and a sine table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaline_core::stream::winds {

struct FastTable {
  // Three rows per key from `low` to `high` (soft, middle, loud), index 3 x (key - low) + layer.
  // Entry h-1 is harmonic h's level as a base-2 logarithm of amplitude (0 = reference).
  std::vector<std::array<float, 32>> rows;
  std::uint8_t low = 0;
  std::uint8_t high = 0;

  // No table when the instrument has no measured spectrum at all; it then stays silent.
  bool empty() const noexcept { return rows.empty(); }
  const std::array<float, 32>& row(std::uint8_t key, std::size_t layer) const noexcept {
    return rows[3 * (static_cast<std::size_t>(key) - low) + layer];
  }
};

struct Inst;

// Adds an instrument's fixed tone corrections (harmonic boosts, roll-off, formant; not the
// fundamental floor) to a row of base-2 log amplitudes of a note of f0 Hz, in that order.
void add_tone_corrections(const Inst& in, float f0, std::array<float, 32>& lv) noexcept;

// Instrument 0..29 (any other is a programming error). Any thread; the first call builds all 30.
const FastTable& fast_table_for(std::size_t inst);

// 2049 entries: sin(2 pi i / 2048), the last closing the period.
std::span<const float, 2049> sine_lut();

}  // namespace tessaline_core::stream::winds
