/*
 * Builds the lookup tables of the wind engine: 32 harmonic levels for each instrument, key and one
 * of three spectrum rows, and a sine period. Levels are kept as log2 of amplitude, so floors,
 * rolloff and formant corrections are additions. Both tables are built on the first call and
 * shared afterwards.
 */
#include "tessaline-core/stream/winds/fast_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/spectra.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::stream::winds {

namespace {

// A byte counts half decibels downwards: 20 means -10 dB, or about -1.66 here.
constexpr float kHalfDbToLog2 = -0.0830482f;  // -log2(10) / 40
constexpr float kDbToLog2 = 0.1660964f;        // log2(10) / 20

FastTable build_one(std::size_t index) {
  const Inst& in = inst(index);
  const WindSpectrum* spec = spectrum_for(in.spectrum, in.fallback);
  FastTable t;
  if (!spec) return t;
  const int inst_low = std::max(static_cast<int>(in.low) - 5, 0);
  const int inst_high = std::min(static_cast<int>(in.high) + 5, 255);
  // The range covers the spectrum's keys and five semitones beyond the instrument's, cut to
  // 21..108.
  t.low = static_cast<std::uint8_t>(std::max(std::min(inst_low, static_cast<int>(spec->low)), 21));
  t.high = static_cast<std::uint8_t>(std::min(std::max(static_cast<int>(spec->high), inst_high), 108));
  if (t.high < t.low) return t;
  t.rows.reserve(3 * (static_cast<std::size_t>(t.high) - t.low + 1));
  for (int k = t.low; k <= t.high; ++k) {
    const float f0 = 440.0f * std::exp2(static_cast<float>(k - 69) / 12.0f);
    const int n = std::clamp(static_cast<int>(std::ceil(18000.0f / f0)), 1, 32);
    // Keys outside the measured range borrow the nearest edge row but keep their own f0 for the
    // corrections.
    const auto key = static_cast<std::uint8_t>(std::clamp(k, static_cast<int>(spec->low), static_cast<int>(spec->high)));
    for (std::size_t d = 0; d < 3; ++d) {
      const auto bytes = spec->row(key, d);
      std::array<float, 32> lv{};
      for (std::size_t h = 0; h < 32; ++h) lv[h] = static_cast<float>(bytes[h]) * kHalfDbToLog2;
      if (in.fund_floor_db != 0.0f) {
        float m = lv[0];
        for (int h = 1; h < n; ++h) m = std::max(m, lv[static_cast<std::size_t>(h)]);
        // The floor is relative to the strongest harmonic below about 18 kHz: -12 dB under a level
        // of 0 lifts the fundamental to at least -1.99.
        lv[0] = std::max(lv[0], m + in.fund_floor_db * kDbToLog2);
        // The horn and the tuba keep their natural second harmonic.
        if (index != 6 && index != 7 && n > 1) lv[1] = std::max(lv[1], m + (in.fund_floor_db - 2.0f) * kDbToLog2);
      }
      add_tone_corrections(in, f0, lv);
      t.rows.push_back(lv);
    }
  }
  return t;
}

}  // namespace

void add_tone_corrections(const Inst& in, float f0, std::array<float, 32>& lv) noexcept {
  if (in.h1_db != 0.0f) lv[0] += in.h1_db * kDbToLog2;
  if (in.h2_db != 0.0f) lv[1] += in.h2_db * kDbToLog2;
  if (in.h3_db != 0.0f) lv[2] += in.h3_db * kDbToLog2;
  if (in.rolloff_hz > 0.0f) {
    for (std::size_t h = 0; h < 32; ++h) {
      const float r = static_cast<float>(h + 1) * f0 / in.rolloff_hz;
      // At rolloff_hz a harmonic loses half of rolloff_db_oct; far above it the loss grows by the
      // full amount per octave.
      lv[h] -= 0.5f * in.rolloff_db_oct * kDbToLog2 * std::log2(1.0f + r * r);
    }
  }
  if (in.formant_hz != 0.0f) {
    const float w = std::max(in.formant_oct, 0.15f);
    for (std::size_t h = 0; h < 32; ++h) {
      const float x = (std::log2(static_cast<float>(h + 1) * f0) - std::log2(in.formant_hz)) / w;
      // A Gaussian bump, since exp2(-0.7213475 x²) equals exp(-x²/2): one width away, about 61% of
      // formant_db remains. The cutoff skips weights below about 0.0025.
      if (x * x < 12.0f) lv[h] += in.formant_db * kDbToLog2 * std::exp2(-0.7213475f * x * x);
    }
  }
}

const FastTable& fast_table_for(std::size_t index) {
  static const std::array<FastTable, kInstCount> tables = [] {
    std::array<FastTable, kInstCount> out;
    for (std::size_t i = 0; i < kInstCount; ++i) out[i] = build_one(i);
    return out;
  }();
  if (index >= kInstCount) std::abort();
  return tables[index];
}

// The extra entry at 2048 closes the period, so a reader can interpolate between i and i + 1 up to
// i = 2047 without wrapping.
std::span<const float, 2049> sine_lut() {
  static const std::array<float, 2049> lut = [] {
    std::array<float, 2049> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<float>(std::sin(2.0 * util::kPi * static_cast<double>(i) / 2048.0));
    }
    return t;
  }();
  return lut;
}

}  // namespace tessaline_core::stream::winds
