#pragma once
// What the sound panels show: which sliders are visible for a slider set, the text of a slider's
// value, the panels a selection names, and where a character of a typed text begins. Any
// thread; the texts and lists returned allocate.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline/knobs/knob_groups.hpp"

namespace tessaline::live {

// The slider sets: 1 none, 2 the bottom row (Mics, Reverb & output, EQ, Touch & pedals), 3 all.
// A stored 0 counts as hidden.
inline constexpr std::uint8_t kSlidersHidden = 1;
inline constexpr std::uint8_t kSlidersMix = 2;
inline constexpr std::uint8_t kSlidersAll = 3;

// "hidden", "mix & touch (the bottom row)", "all"; 0 reads as hidden, above 3 as all.
std::string_view slider_set_text(std::uint8_t set);

// The sound is the winds' (its engine at 0.5 or above), whose panels it shows; else the piano's.
inline bool winds_sound(const tessaline_core::params::Params& p) { return p.get("engine") >= 0.5; }

// The sliders shown for a slider set, group by group: 30 and 79 on the piano, 15 and 29 on the
// winds.
std::vector<std::string_view> visible_knobs(std::uint8_t set, bool winds);

// The names of the three choice sliders' choices, in value order.
std::span<const std::string_view> choice_names(std::string_view name);

// A slider's value as a number: at least the decimals of its fine step, more for a small value
// (two below 10, one below 100). 0.5 on a range of 1 is "0.50", 12 on 52 dB "12.0".
std::string fmt_knob(double value, const tessaline_core::params::ParamSpec& spec);

// The choice's name for wind_inst, wind_legato and wind_ensemble (the value rounded into the
// list), else fmt_knob.
std::string knob_text(double value, const tessaline_core::params::ParamSpec& spec);

// The panels a selection sets that the instrument has: for the winds only their own group
// names remain, in the given order; for the piano all of them.
std::vector<std::string_view> list_panels(std::span<const std::string_view> panels, bool winds);

// Byte offset where character n of UTF-8 text begins (a lead byte gives the character's
// length), or the text's size when it has n characters or fewer.
std::size_t byte_at(std::string_view text, std::size_t n);

}  // namespace tessaline::live
