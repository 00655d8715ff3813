// The status line, the notes row and the level meters, drawn.
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/status_line.hpp"
#include "tessaline/live/gui/placed_text.hpp"

namespace tessaline::live::gui {
namespace {

// The switch has no default, which lets a compiler warn about a new Tone left out; the last return
// covers values outside the enum.
Colour colour_of(Tone tone) {
  switch (tone) {
    case Tone::Text: return palette::text;
    case Tone::Dim: return palette::dim;
    case Tone::Gold: return palette::gold;
    case Tone::AlertRed: return colours::alert_red;
  }
  return palette::text;
}

// The smallest rectangle around both, widened by a margin on each side, so that a label and its
// value share one hover area including the gap between them.
Rect grown(const Rect& a, const Rect& b, float by) {
  return {std::min(a.left, b.left) - by, std::min(a.top, b.top) - by, std::max(a.right, b.right) + by,
          std::max(a.bottom, b.bottom) + by};
}

// A click and hover area without paint; gives whether it was clicked.
bool area_with_tip(const char* id, const Rect& r, const std::string& tip) {
  const Sense sensed = sense(ImGui::GetID(id), r);
  // The text goes through "%s" because SetTooltip takes a format: a percent sign in the tip would
  // otherwise be read as a directive.
  if (sensed.hovered) ImGui::SetTooltip("%s", tip.c_str());
  return sensed.clicked;
}

// The five counters; gives the x after them.
float counters(App& app, const Counts& counts, float x, float y) {
  for (const auto& item : status_items(counts, app.meters().dropouts_at_reset(), app.output().volume_db())) {
    const Rect label = placed_text(x, y, Anchor::LeftCentre, item.label, proportional(12.0f), palette::dim);
    const Rect value =
        placed_text(label.right + 6.0f, y, Anchor::LeftCentre, item.value, monospace(12.5f), colour_of(item.tone));
    // Matches the label text given by status_items, so renaming it there would end the click. The
    // reset hands over the count read for this frame, and dropouts counted after that reading
    // still show up later.
    if (item.label == "dropouts" &&
        area_with_tip("dropouts", grown(label, value, 3.0f), "Click to set the dropouts back to 0."))
      app.meters().reset_dropouts(counts.dropouts);
    // Steps by the item's fixed width, not by the drawn text, so the counters and the buttons
    // after them stay put as digits come and go.
    x += item.width;
  }
  return x;
}

// The dynamic range's label, value, hover text and buttons, from x; gives the button clicked
// (+1 up, -1 down, 0 none).
int dynamic_range(const App& app, float x, float y) {
  const Rect label = placed_text(x, y, Anchor::LeftCentre, "dynamic range", proportional(12.0f), palette::dim);
  const Note said = dynamic_range_value(app);
  const Rect value = placed_text(label.right + 6.0f, y, Anchor::LeftCentre, said.text, monospace(12.5f), colour_of(said.tone));
  area_with_tip("dynamic range", grown(label, value, 3.0f), dynamic_range_tip(app));
  // Normally 132 from the label, so that the buttons hold still under the mouse while the value
  // changes; a long value pushes them on to keep 8 clear.
  const float left = std::max(label.left + 132.0f, value.right + 8.0f);
  const bool down = button("dyn-", {left, y - 10.0f, left + 26.0f, y + 10.0f}, "\u2212", palette::field, palette::text);
  const bool up = button("dyn+", {left + 32.0f, y - 10.0f, left + 58.0f, y + 10.0f}, "+", palette::field, palette::text);
  return up ? 1 : down ? -1 : 0;
}

// Draws the whole line, then gives at most one action for status_group to run. The button results
// are kept in variables because a button is drawn by its call: returning at the first click would
// leave the later ones out of that frame. The counters' widths add up to 644, which puts the
// volume buttons at x0 + 648.
std::optional<ActionKind> status_line(App& app, const Counts& counts, float x0, float y) {
  const float x1 = counters(app, counts, x0 + 4.0f, y);
  const bool vol_down = button("vol-", {x1, y - 10.0f, x1 + 26.0f, y + 10.0f}, "\u2212", palette::field, palette::text);
  const bool vol_up = button("vol+", {x1 + 32.0f, y - 10.0f, x1 + 58.0f, y + 10.0f}, "+", palette::field, palette::text);
  const Rect mute_rect{x1 + 64.0f, y - 10.0f, x1 + 128.0f, y + 10.0f};
  // Both forms share the id "mute", so it remains one button to ImGui when its text and colour
  // change.
  const bool mute = app.output().muted() ? button("mute", mute_rect, "MUTED", colours::red, palette::white)
                                         : button("mute", mute_rect, "Mute", palette::field, palette::text);
  const int dynamics = dynamic_range(app, x1 + 146.0f, y);
  if (dynamics > 0) return ActionKind::DynamicsUp;
  if (dynamics < 0) return ActionKind::DynamicsDown;
  if (mute) return ActionKind::Mute;
  if (vol_up) return ActionKind::VolumeUp;
  if (vol_down) return ActionKind::VolumeDown;
  return std::nullopt;
}

// Places each note 18 after the measured end of the one before, so notes close up when an earlier
// one goes away.
void notes_row(const App& app, const Counts& counts, float x, float y) {
  for (const auto& note : notes(app, counts))
    x = placed_text(x, y, Anchor::LeftCentre, note.text, proportional(12.5f), colour_of(note.tone)).right + 18.0f;
}

constexpr float kTrack = 440.0f;

// Here e is the left end of the track; the letter and the peak text stand to its left. Painting
// goes from back to front: track, coloured parts, ticks, then the peak marker, which would be
// hidden if drawn earlier.
void meter(const char* letter, float level, float peak, float e, float y) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  placed_text(e - 76.0f, y, Anchor::LeftCentre, letter, proportional(12.0f), palette::dim);
  placed_text(e - 8.0f, y, Anchor::RightCentre, peak_text(peak), monospace(12.0f), palette::text);
  dl->AddRectFilled(ImVec2(e, y - 5.0f), ImVec2(e + kTrack, y + 5.0f), paint(colours::bar), 2.0f);
  // In the order of meter_parts, whose index picks the colour.
  constexpr Colour kPartColours[3] = {palette::mark_green, palette::gold, colours::red};
  const auto parts = meter_parts(meter_fraction(level));
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i])
      dl->AddRectFilled(ImVec2(e + kTrack * parts[i]->from, y - 5.0f), ImVec2(e + kTrack * parts[i]->to, y + 5.0f),
                        paint(kPartColours[i]));
  // Ticks every 88 of 440, a fifth of the 60 dB scale, so at -48, -36, -24 and -12 dB. The last
  // one marks where gold begins.
  for (const float at : {88.0f, 176.0f, 264.0f, 352.0f})
    dl->AddRectFilled(ImVec2(e + at, y - 5.0f), ImVec2(e + at + 1.0f, y + 5.0f), paint(colours::tick));
  if (const auto p = peak_fraction(peak)) {
    // The marker is 2 wide around x. Taking 1 off the track length makes its right edge end
    // exactly at the track's end for a full-scale peak.
    const float x = e + (kTrack - 1.0f) * *p;
    dl->AddRectFilled(ImVec2(x - 1.0f, y - 5.0f), ImVec2(x + 1.0f, y + 5.0f), paint(palette::text));
  }
}

}  // namespace

// Reads the counters once, so the status line and the notes row agree within a frame. The chosen
// action runs last, after the notes and meters are drawn. The left meter shares its y with the
// status line and the right one with the notes row, 20 below.
void status_group(Gui& gui, const ScreenFrame& s) {
  App& app = *gui.app;
  const float sy = s.area.top + 50.0f;
  const float ny = s.area.top + 70.0f;
  const Counts counts = read_counts(app);
  const auto chosen = status_line(app, counts, s.x0, sy);
  notes_row(app, counts, s.x0 + 4.0f, ny);
  const float e = s.right - 498.0f;
  const Meters& meters = app.meters();
  meter("L", meters.levels()[0], meters.peaks()[0], e, sy);
  meter("R", meters.levels()[1], meters.peaks()[1], e, ny);
  if (chosen) app.run_action(Action{.kind = *chosen});
}

}  // namespace tessaline::live::gui
