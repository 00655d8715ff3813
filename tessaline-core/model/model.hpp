#pragma once
// The piano model of one preset: everything about the instrument that does not depend on which
// key is struck how hard, built once per piano engine from the parameters, the sample rate and
// the engine seed, then shared read-only (behind a shared_ptr<const Model>) by the sound thread
// and the note-preparing threads. Only the note caches (`strike_cache`, `energy_cache`,
// `prepared_cache`) change afterwards, each under its own lock.
//
// Per-key operations take a key index 0..87 (see keys.hpp) and give an empty result for any
// other. They are pure, allocate nothing and may run on any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tessaline-core/model/keys.hpp"
#include "tessaline-core/model/note_spec.hpp"
#include "tessaline-core/model/soundboard.hpp"
#include "tessaline-core/model/strands.hpp"
#include "tessaline-core/model/strike_cache.hpp"
#include "tessaline-core/model/voice.hpp"
#include "tessaline-core/params/params.hpp"

namespace tessaline_core::model {

// The rule-based strike: a low-pass of the partials' excitation.
struct Hammer {
  double cutoff = 0.0;   // Hz
  double rolloff = 0.0;  // exponent
  std::uint64_t key = 0;  // key index
  friend bool operator==(const Hammer&, const Hammer&) = default;
};

// Amplitude decay rates of a partial, 1/s: while it rings, and the damper's addition.
struct SustainRates {
  double rate = 0.0;
  double damper_rate = 0.0;
  friend bool operator==(const SustainRates&, const SustainRates&) = default;
};

// Strings sounding for a key index: 1 in the lowest bass, 2 up to key 27, then 3.
constexpr std::size_t strings_of(std::size_t key) noexcept { return key < 8 ? 1 : key < 28 ? 2 : 3; }

class Model {
 public:
  // Builds the model; never fails. Heavy (tables, thousands of draws): not on the sound thread.
  Model(params::Params params, double rate, std::uint64_t seed);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Frequency of partial 1 of a key, Hz.
  std::optional<double> fundamental(std::size_t key) const;
  // B of partial n at n f0 sqrt(1 + B n^2), with the size knob's factor.
  std::optional<double> inharmonicity_of(std::size_t key) const;
  // Decay rates of a partial of frequency f (Hz).
  std::optional<SustainRates> sustain_rates(std::size_t key, double f) const;
  // The strike at velocity 0 to 1, with the key's own hardness.
  std::optional<Hammer> hammer(std::size_t key, double velocity, bool soft_pedal) const;
  std::optional<Hammer> hammer_of(std::size_t key, double velocity, bool soft_pedal, double hardness) const;
  // Sum of the squared excitations of the key's partials up to 16 kHz.
  std::optional<double> rule_energy(std::size_t key, const Hammer& hammer) const;
  // Amplitude of partial n (from 1) of frequency f under a hammer.
  double excitation(std::uint64_t n, double f, const Hammer& hammer) const;

  // The note record of MIDI note `note` struck at `velocity` (0..127, as received), with the soft
  // pedal down or not, within the quality's options; `note_seed` is the note's own. Empty for a note
  // the piano lacks. Pure but for the strike cache: any thread, several at once. Allocates (the
  // record, the hammer simulation on a cache miss): note preparation, not the sound thread.
  NoteSpec note(std::uint8_t note, std::uint8_t velocity, bool soft, const NoteOptions& opts,
                std::uint64_t note_seed) const;

  // The parameters a key hears: its own record when the preset has curves.
  const params::Params& params_of(std::size_t key) const noexcept;

  strands::Strands strands;
  params::Params params;  // resolved
  std::vector<params::Params> key_params;  // 88 records when params has curves, else none
  Soundboard soundboard;
  std::array<std::vector<double>, kKeys> unison;  // per key, one detune in cents per string
  std::array<double, kKeys> key_gain{};  // level normaliser of the rule excitation
  std::vector<double> tuning;  // 88 offsets in cents with tuning_model on, else none
  voice::Voice voice;
  double rate = 0.0;
  std::uint64_t seed = 0;
  mutable StrikeCache strike_cache;
  mutable EnergyCache energy_cache;
  mutable PreparedCache prepared_cache;

 private:
  double excitation_at(double strike_position, double n, double f, const Hammer& hammer) const;
};

// The damper strength of a key index from its parameter values (catalogue order).
std::optional<double> damper_strength(std::span<const double> values, std::size_t key);
// The character seed of a preset and the share of the character it plays with.
std::pair<std::uint64_t, double> character_share(const params::Params& params);
// Share t in [0, 1] of a stretch of time at which a unison of n strings, beating at rates a and
// b (and b - a with weight w), loses its coherence down to q.
double unison_share(double a, double b, std::size_t n, double w, double q);
// Start phases of a unison's strings, radians, the first always 0.
std::array<double, 3> unison_start(std::size_t n, double coupling);

}  // namespace tessaline_core::model
