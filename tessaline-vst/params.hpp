#pragma once
// The ten parameters: seven controls for the pedals and controllers the instrument hears, two
// one-shot silencers and the hidden flag by which the editor tells the host of a change; and
// what the seven make of a normalized value.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-vst/vst3.hpp"

namespace tessaline_vst {

struct ParameterRow {
  std::string_view title;
  std::int32_t steps;
  double default_value;
  std::int32_t flags;
  std::int16_t controller;  // -1: none
};
inline constexpr std::array<ParameterRow, 10> kParameters{{
    {"Sustain pedal", 0, 0.0, vst::kCanAutomate, 64},
    {"Sostenuto pedal", 0, 0.0, vst::kCanAutomate, 66},
    {"Soft pedal", 0, 0.0, vst::kCanAutomate, 67},
    {"Dynamics (CC1)", 0, 0.0, vst::kCanAutomate, 1},
    {"Breath (CC2)", 0, 0.0, vst::kCanAutomate, 2},
    {"Expression (CC11)", 0, 0.0, vst::kCanAutomate, 11},
    {"Pitch bend", 0, 0.5, vst::kCanAutomate, vst::kPitchBend},
    {"All sound off", 1, 0.0, vst::kIsHidden, 120},
    {"All notes off", 1, 0.0, vst::kIsHidden, 123},
    {"Piano edited", 1, 0.0, vst::kIsHidden, -1},
}};

// The engine event parameter 0 to 6 makes of v (clamped to 0..1; not a number: 0).
tessaline_core::midi::EventKind pedal_event(std::size_t id, double v) noexcept;
// A value from outside, not a number read as 0; an infinity stays, for the clamp to place.
inline double number_or_zero(double v) noexcept { return v == v ? v : 0.0; }
// A normalized value from outside clamped to 0..1, not a number read as 0.
inline double unit_value(double v) noexcept { return std::clamp(number_or_zero(v), 0.0, 1.0); }

}  // namespace tessaline_vst
