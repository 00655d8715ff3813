// The top bar's items and texts.
#include <fmt/format.h>

#include <cmath>

#include "tessaline/live/action_table.hpp"
#include "tessaline/live/gui/top_bar.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live::gui {

// Everything is read from the App on each call, so the bar follows the current state. Unsaved
// changes add " *" to the preset's name, and a missing input, server or file gives a fixed word
// instead.
std::vector<TopItem> top_items(const App& app) {
  std::vector<TopItem> items;
  items.push_back({"Preset", app.sound().preset_name() + (app.changed() ? " *" : ""), 170.0f, ActionKind::PresetList});
  const player::MidiConnection* in = app.midi_ports().input();
  items.push_back({"MIDI in", in ? in->name() : "None", 140.0f, ActionKind::MidiInput});
  items.push_back({"OSC", app.osc_listener().server() ? fmt::format("{}", app.osc_listener().server()->port()) : "Off",
                   50.0f, ActionKind::OscNow});
  items.push_back({"File", app.file_transport().is_open() ? text::file_name_text(app.file_transport().path()) : "No file", 200.0f,
                   ActionKind::OpenMidiFile});
  // Inside a host, the host's: only the preset.
  std::erase_if(items, [&](const TopItem& item) { return !allowed(app.session().capabilities(), item.action); });
  return items;
}

// The 6 is a gap after the label. With a limit of 500 and a label ending at 400 the width is 94;
// with 350 and 300 the 44 left is raised to 70, so the field may then pass the limit.
float file_field_width(float right_limit, float label_right) {
  const float w = std::fmin(200.0f, right_limit - label_right - 6.0f);
  return w > 70.0f ? w : 70.0f;
}

std::string delay_text(double seconds) { return fmt::format("{:.0f} ms", seconds * 1000.0); }

// Capitalizes by ASCII arithmetic, so the word must start with a lowercase letter a to z; an empty
// word is returned as it is.
std::string output_name(OutputKind kind) {
  std::string w(output_word(kind));
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

}  // namespace tessaline::live::gui
