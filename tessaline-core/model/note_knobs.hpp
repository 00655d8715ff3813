#pragma once
// The sound parameters a struck note reads, taken from a record once per note by catalogue
// index (a read by name searches the catalogue).
#include "tessaline-core/params/params.hpp"

namespace tessaline_core::model {

#define TESSALINE_NOTE_KNOBS(X)                                                                           \
  X(aftersound) X(attack) X(beat_model) X(beating) X(bell) X(between_keys) X(build_model) X(decay_register) \
  X(dynamic_range) X(even_keys) X(even_tone) X(hammer_model) X(hammer_noise) X(hammer_weight) X(hardness)  \
  X(hardness_model) X(hf_ceiling) X(hf_register) X(hf_sustain) X(impact) X(irregularity) X(key_phases)     \
  X(knock) X(measured_strike) X(movement_model) X(onset) X(phantom) X(phase_scatter) X(ping)               \
  X(polarization) X(prompt_model) X(prompt_ratio) X(purity) X(purity_model) X(regulation)                  \
  X(regulation_model) X(residual) X(ring_even) X(ring_model) X(ring_tone) X(size) X(soft_model)            \
  X(stereo_spread) X(strike) X(strike_level) X(strike_position) X(sustain) X(tone_match) X(top_balance)    \
  X(top_decay) X(transient) X(treble_fall) X(treble_motion) X(una_corda) X(unison) X(unison_strike)        \
  X(velocity_brightness) X(velocity_curve) X(width)

struct NoteKnobs {
#define TESSALINE_KNOB_FIELD(name) double name = 0.0;
  TESSALINE_NOTE_KNOBS(TESSALINE_KNOB_FIELD)
#undef TESSALINE_KNOB_FIELD

  // Any thread, no allocation.
  static NoteKnobs read(const params::Params& p) noexcept;
};

}  // namespace tessaline_core::model
