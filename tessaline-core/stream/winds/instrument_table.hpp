#pragma once
// The 30 wind instruments: one constant row each, indexed by the instrument number that
// `wind_inst` selects. Compiled-in data; nothing writes it, so every thread reads it freely.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessaline_core::stream::winds {

inline constexpr std::size_t kInstCount = 30;

struct Inst {
  std::string_view label;     // display name
  std::string_view spectrum;  // name of the harmonic-spectrum record to use
  std::string_view fallback;  // the record to use when there is none of that name
  std::span<const float> reeds;             // free-reed offsets, cents; empty but for the accordions
  std::span<const std::uint8_t> drone_keys;  // keys of the drones under the instrument
  std::size_t drone_inst;                    // instrument the drones play (0 when there are none)
  // Tone corrections of the fast tables, dB unless said.
  float h1_db, h2_db, h3_db;  // boosts of harmonics 1, 2, 3
  float fund_floor_db;        // floor of the fundamental under the strongest harmonic (0 = none)
  float rolloff_hz, rolloff_db_oct;
  float formant_hz, formant_db, formant_oct;  // Gaussian in log frequency; width in octaves
  float chiff_db;                              // flutes' attack chiff on harmonics 2 and 3
  float attack_loud_s, attack_soft_s, release_s;
  float onset_mean, onset_spread;  // cents below pitch at a tongued start (negative: sharp)
  float attack_db, attack_vel;     // breath burst at the attack; negative: a start cut instead
  float noise_hz;                  // fixed breath-noise centre (clarinets), else 0
  float smooth_s;                  // short time constant of the onset pitch offset
  float vib_cents, vib_hz, vib_amp, vib_phase_deg, vib_delay_s;
  float wander_cents, flutter_cents, colour_wander;
  float noise_soft_db, noise_loud_db, range_db;
  float seat;  // -1 left .. +1 right
  float tilt_db;  // dB per harmonic
  float glide_s;
  float spread_soft, spread_loud;
  float drone_level;
  std::uint8_t low, high;  // playing range, MIDI keys
  bool closed;             // closed pipe (the clarinets)
};

// All rows in instrument order.
std::span<const Inst, kInstCount> insts() noexcept;

// One row. An index above 29 is a programming error (callers clamp first) and stops the program.
const Inst& inst(std::size_t index) noexcept;

}  // namespace tessaline_core::stream::winds
