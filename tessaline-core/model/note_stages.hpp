#pragma once
// The stages of Model::note and the working record they pass along. Internal to the model: each
// stage reads what the stages before it left in NoteBuild and adds its own part.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/model/note_knobs.hpp"
#include "tessaline-core/model/note_spec.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/model/voicing.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::model::note_detail {

using util::clamp;
using util::nan_max;
using util::nan_min;

inline constexpr double kQuiet = 1e-7;  // partials under this amplitude are not built
using util::kTwoPi;

// The note-level values every later stage reads.
struct NoteSettings {
  std::size_t key = 0;
  std::uint8_t note = 0;  // MIDI
  std::uint8_t vel = 0;   // after the velocity curve
  double vel_frac = 0.0;
  bool soft = false;
  double f0 = 0.0;
  double inharm = 0.0;
  Hammer hammer;
  double max_freq = 0.0;
  double sustain_factor = 1.0;
  double base_rate = 0.0;
  double hf_loss = 0.0;
  double ceiling = 0.0;  // the key's high-frequency ceiling, 0 for none
  double early = 0.0;
  double late = 0.0;
  double prompt = 1.0;
  double stage_mix = 0.0;
  double after_gain = 1.0;
  double damper = 0.0;
  double dynamic_gain = 1.0;  // the dynamic range's gain at this velocity (global set)
  double match_gain = 1.0;    // treble fall times tone-match level
  double level = 0.0;
  bool measured = false;
  std::size_t strings = 0;
  double bell = 0.0;
  double strike_db = 0.0;
  double strike_speed = 1.0;
  double beat_depth = 0.0;
  double unison_norm = 1.0;
  double irregularity = 0.0;
  double scatter = 0.0;
  std::uint64_t phase_seed = 0;
  std::uint64_t strand_seed = 0;
  double character_share = 0.0;
  std::uint64_t note_seed = 0;
};

struct RulePartial {
  double freq = 0.0;  // Hz
  double excitation = 0.0;
  double strike_phase = 0.0;  // radians
};

// Per rule partial of the first string: what the phantom partials are made from.
struct FirstString {
  double freq = 0.0;
  double amp = 0.0;
  double prompt = 0.0;  // rate
};

using Slots = std::vector<std::optional<voicing::Measured>>;

struct NoteBuild {
  NoteBuild(const Model& m, const NoteKnobs& key_knobs, const NoteKnobs& model_knobs, const NoteOptions& o)
      : model(m), knobs(key_knobs), global(model_knobs), opts(o) {}

  const Model& model;
  NoteKnobs knobs;   // the key's set
  NoteKnobs global;  // the model's own set
  NoteOptions opts;
  NoteSettings s;
  std::vector<RulePartial> rules;
  double mass = 1.0;    // hammer mass factor
  double attack = 0.0;  // s, hammer contact before the mass factor
  Slots slots;          // one per rule partial, or none when nothing was measured
  bool every_key = false;  // the every-key voicing serves this note
  std::vector<FirstString> first;  // index n = partial n, 0 unused
  NoteSpec spec;
  util::SplitMix64 note_stream{0};

  bool has_slots() const noexcept { return !slots.empty(); }
  double partial_freq(std::size_t n) const noexcept;  // n f0 sqrt(1 + B n^2)
};

// What the stages up to tone shaping leave: the same for every seed of a key, velocity, pedal and
// quality, so that a note played again starts from a copy.
struct PreparedNote {
  std::vector<RulePartial> rules;
  double mass = 1.0;
  double attack = 0.0;
  Slots slots;
  bool every_key = false;
};

// The high-frequency loss rate of a partial at f Hz, levelling off above a ceiling c (none when
// c <= 0).
inline double ceiling_loss(double hf_loss, double f, double c) noexcept {
  const double l = hf_loss * f * f;
  return c > 0.0 ? l / (1.0 + (f / c) * (f / c)) : l;
}

// The damper's rate on a partial at f Hz: a low partial falls 60 dB in 0.9 s; 0 without damper.
inline double damper_rate(const NoteSettings& s, double f) noexcept {
  return s.damper > 0.0 ? kT60ToRate * nan_max(s.damper, 1e-9) / 0.9 * (1.0 + f / 6000.0) : 0.0;
}

// Velocity, pitch, decay settings, level, strings, beating, scatter and seeds; empty for a note
// outside the piano.
std::optional<NoteSettings> note_settings(const Model& model, const NoteKnobs& knobs, const NoteKnobs& global,
                                          std::uint8_t note, std::uint8_t velocity, bool soft,
                                          const NoteOptions& opts, std::uint64_t seed);
// The strike spectrum (through the model's cache), the rule partials and the attack length.
void rule_partials(NoteBuild& b);
// The measured record of every rule partial.
void measured_voicing(NoteBuild& b);
// Ring table, ring tone, build and decay floors of the measured records.
void ring_stage(NoteBuild& b);
// Purity, voice curves, and the final excitation of every rule partial.
void tone_shaping(NoteBuild& b);
// The string partials of every string, their envelopes and phases.
void string_partials(NoteBuild& b);
// Phantom, transient and ping partials, strand onset energy, strike settings and residual.
void finish_note(NoteBuild& b);

}  // namespace tessaline_core::model::note_detail
