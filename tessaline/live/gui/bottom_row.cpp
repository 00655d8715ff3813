// The bottom row of mixing panels in five columns, and the row of command buttons.
#include <algorithm>
#include <array>
#include <string>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/bottom_texts.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/action_table.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::gui {

namespace {

// The knob names of the group called `name`, as a view and not a copy. A name that no group has
// gives an empty span.
std::span<const std::string_view> group_knobs(bool winds, std::string_view name) {
  for (const knobs::KnobGroup& g : knobs::groups(winds)) {
    if (g.name == name) return g.knobs;
  }
  return {};
}

// Where a panel that is always in the row stands: `column` counts from 0 and `span` is how many
// columns it covers, both as column_rect takes them.
struct Fixed {
  std::string_view name;
  int column = 0;
  int span = 1;
};

// The piano's panels fill columns 2 to 4 and leave 0 and 1 to the list panels. For winds the
// keyboard moves to column 1 and EQ covers 2 and 3, so column 0 alone stays free.
void fixed_panels(Gui& gui, const Rect& r, bool winds, bool lists) {
  static constexpr std::array<Fixed, 3> kPiano{{{"Keyboard", 2, 1}, {"EQ", 3, 1}, {"Touch & pedals", 4, 1}}};
  static constexpr std::array<Fixed, 3> kWinds{{{"Keyboard", 1, 1}, {"EQ", 2, 2}, {"Touch & pedals", 4, 1}}};
  for (const Fixed& f : winds ? kWinds : kPiano) {
    const Rect place = column_rect(r, f.column, f.span);
    // The note stands 14 above the row, so the caller must leave room there. Column 1, where the
    // winds have their keyboard, gets no note.
    if (lists && f.column > 1) {
      text_at(ImGui::GetWindowDrawList(), place.left + 2, r.top - 14, Anchor::LeftCentre, "not set by the lists",
              proportional(12.0f), palette::dim);
    }
    // The keyboard has no slider rows; its place goes to the velocity curve.
    if (f.name == "Keyboard") {
      velocity_curve(gui, place);
    } else {
      panel(gui, place, f.name, std::nullopt, group_knobs(winds, f.name));
    }
  }
}

struct Entry {
  const char* text;
  ActionKind action;
};

// In the order of the screen, left to right. The two empty texts are filled in by buttons_row on
// each frame, which finds them by the positions below; an entry put in before them must move those
// too.
constexpr std::array<Entry, 15> kButtons{{
    {"Save preset…", ActionKind::SavePreset},
    {"Delete preset", ActionKind::DeletePreset},
    {"Compare…", ActionKind::CompareWith},
    {"Open MIDI…", ActionKind::OpenMidiFile},
    {"", ActionKind::Record},
    {"", ActionKind::Files},
    {"All notes off", ActionKind::AllNotesOff},
    {"Vary", ActionKind::Vary},
    {"Randomize", ActionKind::Randomize},
    {"Undo", ActionKind::Undo},
    {"Reset slider", ActionKind::ResetSlider},
    {"Reset sound", ActionKind::ResetSound},
    {"Reset all", ActionKind::ResetAll},
    {"Help", ActionKind::Help},
    {"Quit", ActionKind::Quit},
}};
constexpr std::size_t kRecordEntry = 4;
constexpr std::size_t kFilesEntry = 5;

// Measured once: the widest of the Files button's ten texts.
float files_width() {
  // The wording repeats the format of files_text, and the width is right only while the two agree.
  float widest = 0;
  for (const char* level : {"-14 LUFS", "-16 LUFS", "-18 LUFS", "peak -1 dB", "engine level"}) {
    for (const char* ending : {"fade out", "ring out"}) {
      widest = std::max(widest, text_width(std::string("Files: ") + level + ", " + ending + "…", proportional(13.0f)));
    }
  }
  return widest + 22;
}

}  // namespace

// The list panels take the columns from 0 in the order list_panels gives them, and the fixed
// panels follow.
void bottom_row(Gui& gui, const Rect& r, bool lists) {
  App& app = *gui.app;
  const bool winds = winds_sound(app.sound().params());
  static constexpr std::array<std::string_view, 2> kLists{"Mics", "Reverb & output"};
  const auto listed = list_panels(kLists, winds);
  // Stays 0 when the reverb panel is not listed, so the note below then stands over the first
  // column.
  std::size_t reverb_column = 0;
  for (std::size_t j = 0; j < listed.size(); ++j) {
    if (listed[j] == "Reverb & output") reverb_column = j;
    panel(gui, column_rect(r, static_cast<int>(j), 1), listed[j], colours::room_blue, group_knobs(winds, listed[j]));
  }
  const auto on = static_cast<std::size_t>(std::ranges::count(app.layers().used(), true));
  if (const auto text = not_heard(on, app.layers().room(), app.layers().current())) {
    const Rect place = column_rect(r, static_cast<int>(reverb_column), 1);
    text_at(ImGui::GetWindowDrawList(), place.left + 2, r.top - 14, Anchor::LeftCentre, *text, proportional(12.0f),
            colours::room_blue);
  }
  fixed_panels(gui, r, winds, lists);
}

// Lays the buttons from left to right, each as wide as its text needs; an action that is not
// allowed leaves no gap. A click is kept until the loop is over, so that its action cannot change
// the recorder or the capabilities halfway through the row.
void buttons_row(Gui& gui, const Rect& r) {
  App& app = *gui.app;
  // 0 means not measured yet; the result is kept in `gui` for the frames after.
  if (gui.files_width == 0) gui.files_width = files_width();
  // Without a player all three are 0 and the button reads "● Record". Relaxed loads are enough for
  // a display: state and frames may be a moment apart, and the next frame reads them again.
  const std::uint8_t recorder = app.player() ? app.player()->stats()->record.load(std::memory_order_relaxed) : 0;
  const std::uint64_t frames = app.player() ? app.player()->stats()->take_frames.load(std::memory_order_relaxed) : 0;
  const double rate = app.player() ? app.player()->rate() : 0.0;
  std::optional<ActionKind> clicked;
  float x = r.left;
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    // Inside a host: no Open MIDI, Record, Files or Quit.
    if (!allowed(app.session().capabilities(), kButtons[i].action)) continue;
    std::string text = kButtons[i].text;
    Colour fill = palette::field;
    float w = 0;
    if (i == kRecordEntry) {
      text = record_text(recorder, frames, rate);
      fill = recorder == 1 ? colours::stop_red : recorder == 2 ? colours::red : palette::field;
      // A fixed width, so that the buttons to the right stay put while the time runs.
      w = text_width(kRecordWidest, proportional(13.0f)) + 22;
    } else if (i == kFilesEntry) {
      text = files_text(app.output().file_level(), app.output().file_ending() == 1);
      w = gui.files_width;
    } else {
      w = text_width(text, proportional(13.0f)) + 26;
    }
    if (button("row", i, {x, r.top, x + w, r.bottom}, text, fill, palette::text)) clicked = kButtons[i].action;
    x += w + 6;
  }
  if (clicked) app.run_action({.kind = *clicked});
}

}  // namespace tessaline::live::gui
