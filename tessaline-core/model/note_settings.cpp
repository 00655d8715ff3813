/*
 * Works out the note-wide values that every later stage reads, from a key, a velocity, the soft
 * pedal and two knob sets. note_settings first fixes the key, velocity, pitch and hammer, since
 * the helpers after it read them, then runs decay, level, string and seed settings into the same
 * record. A note that has no key gives an empty result before any of this is done.
 */
#include <cmath>

#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/model/regulate.hpp"
#include "tessaline-core/model/ring.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/model/tonematch.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model::note_detail {
namespace {

using regulate::Regulation;

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kPhaseSalt = 0x9e3779b923ed0207ULL;

// Two-stage share of the decay, as measured (A) and as the decay register knob turns it (B).
constexpr std::array<CurvePoint, 6> kTwoStageA{{{0, 0.16}, {10, 0.16}, {30, 0.43}, {50, 1.0}, {72, 0.53}, {87, 0.53}}};
// Both tables run over the key index 0 to 87, not over MIDI notes.
constexpr std::array<CurvePoint, 6> kTwoStageB{{{0, 1.0}, {10, 1.0}, {30, 0.9}, {50, 0.55}, {72, 0.45}, {87, 0.45}}};

double db_gain(double db) { return std::pow(10.0, db / 20.0); }

// A table that is absent counts as 0 dB.
double regulation_db(const Regulation* t, std::uint8_t note, double vel) {
  return t ? Regulation::db_at(*t, note, vel) : 0.0;
}

// A positive curve lifts soft notes and a negative one lowers them: velocity 64 becomes 90 at
// curve 1 and 32 at curve -1. With a curve set, the result stays within 1..127, so a velocity of 0
// becomes 1.
std::uint8_t curved_velocity(std::uint8_t velocity, double curve) {
  if (curve == 0.0) return velocity;
  const double v = 127.0 * std::pow(velocity / 127.0, std::exp2(-curve));
  return util::round_cast<std::uint8_t>(clamp(std::round(v), 1.0, 127.0));
}

// sustain_factor has to be complete before base_rate and hf_loss, because both are divided by it.
void decay_settings(NoteSettings& s, const NoteKnobs& k, const NoteKnobs& global) {
  const double key = static_cast<double>(s.key);
  s.sustain_factor = 1.0;
  if (k.tone_match >= 0.5 && ring::RingTable::grands())
    s.sustain_factor = std::pow(1.0 / 0.45, clamp(k.ring_model, 0.0, 1.0));
  // The floor keeps the divisions below finite when the sustain knob is 0.
  s.sustain_factor *= nan_max(k.sustain, 0.01);
  // Pianos under size 1 ring shorter towards the bass: size 0.5 gives 0.775 at key 0, and from key
  // 60 up the factor is 1.
  const double small = 1.0 - 0.45 * (1.0 - k.size) * clamp(1.0 - key / 60.0, 0.0, 1.0);
  s.base_rate = kT60ToRate / (piecewise_geometric(kRingTime, key) * s.sustain_factor * small);
  // hf_register scales the curve's distance from 1, so 0 gives every key the same high-frequency
  // loss.
  s.hf_loss = (1.0 + k.hf_register * (piecewise_linear(kHighRegister, key) - 1.0)) * 4.5e-7 / s.sustain_factor /
              k.hf_sustain;
  const double c = k.hf_ceiling;
  // Without a ceiling knob, ceiling, early and late stay 0. With c = 3000, key 57 gets a ceiling
  // of 2250 Hz, late 0.5 and early 0.5.
  if (c > 0.0) {
    const double top = nan_min(c, 1500.0);
    const std::array<CurvePoint, 4> ceiling{{{0, c}, {51, c}, {63, top}, {87, top}}};
    s.ceiling = piecewise_linear(ceiling, key);
    s.late = clamp((key - 51.0) / 12.0, 0.0, 1.0);
    s.early = (1.0 - s.late) * clamp((key - 24.0) / 9.0, 0.0, 1.0);
  }
  const double a = piecewise_linear(kTwoStageA, key);
  const double two_stage = a + global.decay_register * (piecewise_linear(kTwoStageB, key) - a);
  // Only the part of prompt_ratio above 1 is scaled, so a knob of 1 gives a prompt of 1 on every
  // key.
  s.prompt = 1.0 + (1.0 + 0.8 * s.early) * (1.0 + 0.6 * s.late) * two_stage * (k.prompt_ratio - 1.0);
  s.stage_mix = 0.5 * s.early + 0.5 * s.late;
  const double top_after = c > 0.0 ? -13.0 : 3.1;
  const std::array<CurvePoint, 6> after{{{0, 12.4}, {10, 12.4}, {30, -2.3}, {50, 0}, {72, top_after}, {87, top_after}}};
  s.after_gain = db_gain(k.aftersound + piecewise_linear(after, key));
}

// The gains multiply, and an absent table leaves its factor at 1. match_gain and dynamic_gain are
// also stored apart from level.
void note_level(NoteSettings& s, const Model& m, const NoteKnobs& k, const NoteKnobs& global) {
  const double tm = k.tone_match;
  const double vel = s.vel;
  double g = 1.0;
  if (const auto* c5 = tonematch::ToneMatch::c5(); tm > 0.0 && c5)
    g = db_gain(tonematch::ToneMatch::level_at(*c5, s.note, vel) * tm);
  double treble = 1.0;
  if (tm >= 0.5) {
    // With the regulation model on, the engine's level law regulates instead.
    if (k.regulation_model < 0.5) g *= db_gain(k.regulation * regulation_db(Regulation::built_in(), s.note, vel));
    treble = db_gain(k.treble_fall * regulation_db(Regulation::top_level(), s.note, vel));
  }
  s.match_gain = treble * g;
  // Full velocity is the 0 dB point: with a range of 30, velocity 64 lies about 12.7 dB lower.
  s.dynamic_gain = db_gain(global.dynamic_range * (std::pow(vel / 127.0, 0.8) - 1.0));
  s.level = s.dynamic_gain * s.match_gain * m.key_gain[s.key];
  if (s.soft) s.level *= 1.0 - 0.4 * k.una_corda;
}

// measured is settled first because bell and strike_db are 0 without it.
void strings_and_beating(NoteSettings& s, const NoteKnobs& k, const NoteOptions& opts) {
  s.measured = k.tone_match >= 0.5 && voicing::Voicing::c5();
  s.strings = std::min(opts.strings, strings_of(s.key));
  s.bell = s.measured ? k.bell : 0.0;
  double strike = 3.0;
  // From prompt_model 1.5 up, every key has the flat 3 dB; below that, even_keys moves from the
  // raw table to the evened one.
  if (k.prompt_model < 1.5) {
    const double raw = regulation_db(Regulation::strike(), s.note, s.vel);
    strike = raw + (regulation_db(Regulation::strike_evened(), s.note, s.vel) - raw) * k.even_keys;
  }
  s.strike_db = s.measured ? strike * k.strike : 0.0;
  // Doubles for every 4 dB of strike: 3 dB gives about 1.68.
  s.strike_speed = std::exp2(0.25 * s.strike_db);
  const double w = 1.0 - nan_min(s.bell, 1.0);
  const double motion = clamp((static_cast<double>(s.note) - 72.0) * k.treble_motion / 24.0, 0.0, 1.0);
  // Above note 72, treble_motion fills whatever depth is missing up to 1.
  s.beat_depth = k.beating * w + nan_max(0.0, 1.0 - k.beating * w) * motion;
  const double others = static_cast<double>(s.strings > 0 ? s.strings - 1 : 0);
  // The first string counts 1 and the others beat_depth, and this norm brings their summed squares
  // to 1: three strings at depth 0.5 give 0.816.
  s.unison_norm = 1.0 / std::sqrt(others * s.beat_depth * s.beat_depth + 1.0);
  s.irregularity = k.irregularity;
  s.scatter = (1.0 - 0.75 * clamp((static_cast<double>(s.key) - 48.0) / 39.0, 0.0, 1.0)) * k.phase_scatter;
}

void seeds(NoteSettings& s, const Model& m, const NoteKnobs& k, std::uint64_t seed) {
  const std::uint64_t key_bits = static_cast<std::uint64_t>(s.key + 1) << 24;
  const bool per_key = k.key_phases >= 0.5;
  // With key_phases on, the phases depend on the key and the model's seed and so repeat at each
  // strike; otherwise they follow the note's seed.
  s.phase_seed = (per_key ? key_bits ^ m.seed : seed) ^ kPhaseSalt;
  std::uint64_t x = kPhaseSalt;
  s.character_share = 0.0;
  if (per_key) {
    const auto [c, share] = character_share(m.params_of(s.key));
    x = (c * kGolden) ^ kPhaseSalt;
    s.character_share = share;
  }
  // The note's seed has no part here, so the strand values stay the same however often a key is
  // played.
  s.strand_seed = x ^ key_bits ^ m.seed;
  s.note_seed = seed;
}

}  // namespace

std::optional<NoteSettings> note_settings(const Model& m, const NoteKnobs& k, const NoteKnobs& global,
                                          std::uint8_t note, std::uint8_t velocity, bool soft,
                                          const NoteOptions& opts, std::uint64_t seed) {
  const auto key = key_of_note(note);
  if (!key) return std::nullopt;
  NoteSettings s;
  s.key = *key;
  s.note = note;
  s.soft = soft;
  s.vel = curved_velocity(velocity, global.velocity_curve);
  s.vel_frac = s.vel / 127.0;
  // These optionals are read unchecked: every key that key_of_note accepts must have a pitch, an
  // inharmonicity, a hammer and a damper strength.
  s.f0 = *m.fundamental(s.key);
  s.inharm = *m.inharmonicity_of(s.key);
  s.hammer = *m.hammer(s.key, s.vel_frac, soft);
  // Stays under half the sample rate: 44100 Hz gives 19845, while 48000 Hz meets the 20000 limit.
  s.max_freq = nan_min(0.45 * m.rate, 20000.0);
  decay_settings(s, k, global);
  s.damper = *damper_strength(m.params_of(s.key).values, s.key);
  note_level(s, m, k, global);
  strings_and_beating(s, k, opts);
  seeds(s, m, k, seed);
  return s;
}

}  // namespace tessaline_core::model::note_detail
