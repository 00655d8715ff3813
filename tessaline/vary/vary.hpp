#pragma once
// Moving chosen sound parameters to random values near their current ones ("Randomize", and the
// programs' variation by a percentage). The allowed range of a knob runs from what the built-in
// presets use (with a margin) at small amounts to the knob's whole roll range at 100 %.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "tessaline-core/params/params.hpp"

namespace tessaline::vary {

// The knobs that variation works over: the wind knobs of the sound panels, in panel order.
std::span<const std::string_view> knobs();

// The range a catalogue parameter (exact name, no aliases) is rolled in: its catalogue range,
// narrowed for "damper", "sustain" and "strike". An unknown name gives (NaN, NaN).
std::pair<double, double> roll_range(std::string_view name);

// The range allowed at `amount` percent: up to 40 the caps the built-in presets span, from 100
// the whole roll range, linear between. The caps table is built on first call (any thread).
// A name outside knobs() gets its roll range at every amount.
std::pair<double, double> allowed(std::string_view name, std::uint8_t amount);

// Rolls each named parameter from its value before the call, each on its own stream drawn from
// `seed` and the name's hash: the same seed, names and record always give the same result, and
// one name's roll does not depend on which others are rolled. Names outside the catalogue are
// passed over.
void apply_to(tessaline_core::params::Params& params, std::uint64_t seed,
              std::span<const std::string_view> names);

// The spread of a variation by `amount` percent: a / 400 up to 40, then rising to 0.5 at 100.
double spread(std::uint8_t amount);

// The programs' variation by `amount` percent: every knob but "wind_players" rolled as apply_to
// rolls it, within allowed(name, amount), with the offset scaled by spread(amount) and limited to
// 2.5 spreads. At 100 % and above it equals apply_to over the same knobs; 0 changes nothing.
void vary_by(tessaline_core::params::Params& params, std::uint64_t seed, std::uint8_t amount);

}  // namespace tessaline::vary
