#pragma once
// How a value asked of a slider becomes the stored parameter: its range, the grid it is put on,
// the snap to the default, the fine step of the wheel and arrow keys, and the random roll of the
// sound sliders. Plain functions of a catalogue row; any thread, nothing allocates.
#include <cstdint>
#include <string_view>

#include "tessaline-core/params/params.hpp"

namespace tessaline::live {

using tessaline_core::params::ParamSpec;

// The catalogue row of an exact name (no aliases). The window and the actions pass only
// catalogue names: any other is a programming error and stops the program.
const ParamSpec& knob_spec(std::string_view name);

// seed, template, the three choices and variation_seed: stored as whole numbers.
bool whole_number_knob(std::string_view name);
// wind_inst, wind_legato, wind_ensemble: moved one choice at a time.
bool choice_knob(std::string_view name);
// seed, template, variation_seed: never snapped to their default.
bool seed_knob(std::string_view name);
// The equaliser bands ("eq_..."): half-decibel steps, tenths when fine.
bool eq_knob(std::string_view name);

// The power of ten of the row's fine step: floor(log10(range / 100)), 0 for the choices.
int fine_exponent(const ParamSpec& spec);
// 1 for the choices, else 10^fine_exponent: 0.01 for a range of 1 to under 10, 1e10 for a seed.
double fine_step(const ParamSpec& spec);

// An absolute value as a slider stores it: clamped to the range; a whole number, a half or a
// tenth of a decibel (`fine`), or else a multiple of a thousandth of the range; snapped to the
// default within half that thousandth (not the seeds); clamped again. NaN stays NaN.
double knob_value(const ParamSpec& spec, double value, bool fine);

// `current` put on the fine grid and moved by `steps` fine steps, clamped to the range; no
// snap, no whole-number or equaliser rule.
double nudged(const ParamSpec& spec, double current, double steps);

// The value that a move by `fraction` of the range asks for (before knob_value): a choice moves
// by one choice in the fraction's sign (-0 counts as down).
double adjusted(const ParamSpec& spec, double current, double fraction);

// One sound slider rolled around `base` by z (unit variance) times `spread`, the move limited to
// `limit`: by ratio over a wide positive range, else linearly. The range is variation's roll
// range (sustain from 0.3, strike to 1.5); a base outside it is not pulled in.
double rolled(const ParamSpec& spec, double base, double z, double spread, double limit);

}  // namespace tessaline::live
