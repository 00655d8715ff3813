#pragma once
// What a comparison of two presets shows: the panels the Compare box lists for the two sounds and
// the sliders on them whose values differ. Any thread; the lists allocate.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline-core/params/params.hpp"

namespace tessaline::live {

// One panel of sliders, by their names as the panel writes them.
struct ComparePanel {
  std::string_view name;
  std::vector<std::string_view> sliders;
};

// The panels of the two sounds' instrument (engine 0.5 and up: the winds), or, when they differ,
// all the piano's panels followed by the winds' own six.
std::vector<ComparePanel> compare_panels(const tessaline_core::params::Params& own,
                                         const tessaline_core::params::Params& other);

// Parameter `index` differs: its values by more than 1e-9 (a NaN counts), or its curves at all (a
// curve on one side only, or any bar).
bool param_differs(const tessaline_core::params::Params& a, const tessaline_core::params::Params& b,
                   std::size_t index);

struct Differences {
  std::vector<std::pair<std::string, std::string>> differing;  // (panel, slider) in panel order
  bool hidden = false;  // a parameter on none of the panels differs
  // The count the status line gives: the sliders, and one for the hidden ones.
  std::size_t count() const { return differing.size() + (hidden ? 1 : 0); }
};

// Slider names stand for their parameter as Params::index reads them (room, reverb_mix and
// room_size are aliases); the hidden ones are the parameters whose own name is on no panel.
Differences differences(const tessaline_core::params::Params& own, const tessaline_core::params::Params& other,
                        std::span<const ComparePanel> panels);

struct Compare;
// The catalogue indexes of the parameters on none of the compared panels, in catalogue order.
std::vector<std::size_t> off_panel_params(const Compare& compare);

// What the Compare box asked of the App in one frame (App::compare_answer carries it out, in the
// order of the fields).
enum class Side : std::uint8_t { None, Yours, Theirs };
struct CompareAsk {
  std::optional<std::pair<std::string, double>> row = {};  // a row set to a position
  std::optional<double> all = {};                          // All at once, not yet clamped
  std::optional<std::string> lock = {};                    // a row's lock box flipped
  Side seed = Side::None;                                  // the settings on no panel from one side
  bool put_back = false;
  bool save_new = false;
};

}  // namespace tessaline::live
