#pragma once
// The top bar's items as the App gives them, apart from the drawing.
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/live/app.hpp"

namespace tessaline::live::gui {

struct TopItem {
  std::string_view label;  // also the choice field's id
  std::string value;
  float width = 0.0f;  // of the value's control
  ActionKind action = ActionKind::PresetList;
};
// Preset, MIDI in, OSC and File; inside a host only Preset.
std::vector<TopItem> top_items(const App& app);

// The File field's width when its label ends at `label_right` and the items must end by
// `right_limit`: at most 200, never below 70 however narrow the window.
float file_field_width(float right_limit, float label_right);

// The output delay in whole milliseconds ("15 ms"), so that sums of 5-ms steps show no stray
// digits.
std::string delay_text(double seconds);
// The output's name in its field: "Shared", "Exclusive", "Silent".
std::string output_name(OutputKind kind);

}  // namespace tessaline::live::gui
