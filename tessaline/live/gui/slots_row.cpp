// The four slot boxes (letter, sound, light, On, S, M, room, the mix summary, Settings…) and
// the MIDI out box beside them.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/slot_look.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/live/slots.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::gui {

namespace {

constexpr const char* kRoomHere =
    "Room: the layers play in this slot's room (its Reverb and Space). Click another slot's Room to use its room "
    "instead.";
constexpr const char* kRoomThere = "Room: click to play the layers in this slot's room (its Reverb and Space) instead.";

// The row's top and bottom, the centre line of the boxes' titles, and one box's width. Boxes stand
// 8 apart: with w = 200 and x0 = 8, box 2 starts at 8 + 2 * 208 = 424.
struct RowGeometry {
  float t = 0, b = 0, y1 = 0, w = 0;
  float x(std::size_t i, float x0) const { return x0 + static_cast<float>(i) * (w + 8); }
};

SlotsHeard heard(const App& app) {
  SlotsHeard h;
  h.on = app.layers().used();
  h.muted = app.layers().muted();
  h.soloed = app.layers().soloed();
  // The comparison is tested before it is read, since there may be none.
  h.other_side_heard = app.sound().compare() && app.sound().compare()->hears_other;
  return h;
}

// Seconds since each slot's latest note started, from the player's key state; none for a slot
// without one, or while the key state is off.
std::array<std::optional<double>, 4> since_notes(App& app) {
  std::array<std::optional<double>, 4> since{};
  if (!app.player() || no_keys_switch().load(std::memory_order_relaxed)) return since;
  // One position serves both the key state and the subtraction below, so the ages belong to the
  // moment the state was read for.
  const std::uint64_t now = app.player()->clock()->position();
  const auto hits = app.player()->keys()->at(now).layer_hits;
  const double rate = app.player()->rate();
  for (std::size_t i = 0; i < 4; ++i) {
    // Written as a negated test so that a NaN rate is skipped along with zero and negative ones.
    if (!hits[i] || !(rate > 0)) continue;
    // The positions are unsigned, so a hit at or after now must become 0 before subtracting, or
    // the age would wrap to a huge number. With now 96000, a hit at 91200 and a rate of 48000, the
    // age is 0.1 s.
    since[i] = now > *hits[i] ? static_cast<double>(now - *hits[i]) / rate : 0.0;
  }
  return since;
}

// k is the brightness from light_level, 0 to 1. The glow goes down first, then the lamp over it,
// then the rim and highlight.
void light(ImDrawList* dl, float cx, float cy, float k) {
  const auto alpha = [](float a) { return static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255)); };
  const Colour glow = palette::mark_green;
  if (k > 0) {
    // Pairs of opacity and radius, the widest and faintest first, so the overlap brightens towards
    // the middle. At k = 0.5 the outer disc gets an alpha of 13 out of 255.
    const std::array<std::pair<float, float>, 3> discs{{{0.1f, 11}, {0.2f, 8.5f}, {0.35f, 6.5f}}};
    for (const auto& [a, r] : discs) dl->AddCircleFilled({cx, cy}, r, paint({glow.r, glow.g, glow.b, alpha(k * a)}));
  }
  // Blends from the unlit colour (22, 52, 32) to the fully lit (120, 255, 140). The green channel
  // reaches exactly 255 at k = 1, so a larger k would not fit the byte.
  const auto ch = [k](float base, float span) { return static_cast<std::uint8_t>(std::lround(base + span * k)); };
  dl->AddCircleFilled({cx, cy}, 4.5f, paint({ch(22, 98), ch(52, 203), ch(32, 108), 255}));
  if (k > 0) {
    dl->AddCircle({cx, cy}, 4.5f, paint({glow.r, glow.g, glow.b, alpha(k)}), 0, 1.0f);
    dl->AddCircleFilled({cx - 1.3f, cy - 1.3f}, 1.4f, paint({235, 255, 235, alpha(k)}));
  } else {
    dl->AddCircle({cx, cy}, 4.5f, paint(palette::line), 0, 1.0f);
  }
}

// The room button: a click area with the look of a flat button, and its hover text.
bool room_button(std::size_t i, const Rect& r, bool here) {
  // The slot's index is part of the id, so the boxes' room buttons are told apart.
  const Sense s = sense(id_of("room", i), r);
  hover_text(s.hovered, here ? kRoomHere : kRoomThere);
  const Colour base = here ? colours::room_blue : palette::field;
  const Colour fill = s.held ? base.raised(44) : s.hovered ? base.raised(22) : base;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled({r.left, r.top}, {r.right, r.bottom}, paint(fill), 4.0f);
  text_at(dl, r.centre_x(), r.centre_y() - 1, Anchor::Centre, "room", proportional(13.0f),
          here ? colours::black : palette::dim);
  return s.clicked;
}

void summary(std::size_t i, const Rect& r, const std::string& text, Colour colour) {
  if (text.empty() || r.empty()) return;
  const float size = summary_size(r.width(), [&](float s) { return text_width(text, proportional(s)); });
  words_in(r, text, proportional(size), colour);
  // Even the smallest size can be too wide for the room; then the whole text is offered as hover
  // text.
  if (text_width(text, proportional(size)) > r.width()) {
    const Sense s = sense(id_of("summary", i), r);
    hover_text(s.hovered, text);
  }
}

struct SlotChoice {
  ActionKind kind = ActionKind::Slot;
  std::size_t slot = 0;
};

// One slot's box; the action its clicks ask for.
std::optional<SlotChoice> slot_box(App& app, std::size_t i, const Rect& box, float y1, float since_k) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const SlotsHeard h = heard(app);
  const bool on = app.layers().used(i);
  const bool out = app.midi_ports().out_on();
  // While MIDI out is on, no slot has the look of the current one; the gold outline and title go
  // to the MIDI out box instead.
  const bool current = app.layers().current() == i && !out;
  const Colour letter = current ? palette::gold : on && !out ? palette::text : palette::dim;
  const float b = box.bottom, xi = box.left, ri = box.right;
  std::optional<ActionKind> clicked;
  // The buttons first: they take the pointer over the box's own click area.
  const Rect row{xi, b - 28, ri, b - 8};
  // The colours go flat while MIDI out is on, but the button's text still tells the slot's own
  // state.
  const bool off_fill = !(on && !out);
  const bool on_click = button("on", i, {xi + 10, row.top, xi + 54, row.bottom}, on ? "On" : "Off",
                               off_fill ? palette::field : palette::tick_green, off_fill ? palette::dim : palette::mark_green);
  const bool solo = button("solo", i, {xi + 60, row.top, xi + 84, row.bottom}, "S",
                           app.layers().soloed(i) ? palette::gold : palette::field,
                           app.layers().soloed(i) ? colours::black : palette::text);
  const bool mute = button("mute", i, {xi + 88, row.top, xi + 112, row.bottom}, "M",
                           app.layers().muted(i) ? colours::mute_red : palette::field,
                           app.layers().muted(i) ? colours::black : palette::text);
  // The choice of room matters between layers, so the button needs this slot on and at least two
  // on in all. When it is absent it is neither drawn nor sensed, and the summary gets its space.
  const bool show_room = on && std::ranges::count(app.layers().used(), true) >= 2;
  const bool room = show_room && room_button(i, {xi + 116, row.top, xi + 162, row.bottom}, app.layers().room() == i);
  const bool settings = button("settings", i, {ri - 82, row.top, ri - 10, row.bottom}, "Settings…", palette::field,
                               palette::text);
  const Sense whole = sense(id_of("slot", i), box);
  // Painted under what the buttons drew: the box goes to the draw list's back channel.
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled({xi, box.top}, {ri, b}, paint(whole.hovered ? colours::slot_hovered : colours::slot_fill), 5.0f);
  const Colour outline = current ? palette::gold : on && !out ? palette::dim : palette::line;
  dl->AddRect({xi, box.top}, {ri, b}, paint(outline), 5.0f, 0, current ? 2.0f : 1.0f);
  dl->ChannelsSetCurrent(1);
  text_at(dl, xi + 12, y1, Anchor::LeftCentre, slot_letter(i), strong(18.0f), letter);
  if (current) text_at(dl, ri - 28, y1, Anchor::RightCentre, "editing", proportional(12.0f), palette::gold);
  light(dl, ri - 15, y1, since_k);
  std::string sound = app.layers().current() == i ? app.sound().preset_name() : app.layers().slot(i).preset_name;
  if (app.slot_changed(i)) sound += " *";
  words_in({xi + 34, box.top + 6, ri - 78, box.top + 28}, sound, proportional(13.5f), letter);
  // The summary starts 6 after the last button shown, room ending at 162 or M at 112, and stops 6
  // before Settings….
  summary(i, {show_room ? xi + 168 : xi + 118, row.top, ri - 88, row.bottom},
          slot_summary(on, app.layers().settings(i)), h.audible(i) && !out ? palette::text : palette::dim);
  // A button's click is preferred to the box's own, so selecting the slot is what remains when no
  // button was hit.
  if (settings) clicked = ActionKind::LayerBox;
  else if (mute) clicked = ActionKind::MuteSlot;
  else if (solo) clicked = ActionKind::Solo;
  else if (on_click) clicked = ActionKind::ToggleLayer;
  else if (room) clicked = ActionKind::UseRoom;
  else if (whole.clicked) clicked = ActionKind::Slot;
  if (!clicked) return std::nullopt;
  return SlotChoice{*clicked, i};
}

// The MIDI out box; the action its clicks ask for.
std::optional<ActionKind> midi_out_box(const App& app, const Rect& box, float y1) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool on = app.midi_ports().out_on();
  const bool live = app.osc_listener().server() != nullptr;
  const bool loaded = app.file_transport().is_open();
  // Dim means that MIDI out is off and there is neither a listening OSC server nor an open file.
  const bool dim = !on && !live && !loaded;
  const float R = box.right;
  const std::string& out_port = app.midi_ports().out_port();
  // The chooser comes before the box's own click area, as the buttons do in slot_box, so that it
  // takes the pointer where the two overlap.
  const bool port = chooser("midi out port", {R - 144, box.bottom - 28, R - 6, box.bottom - 7},
                            out_port.empty() ? std::string_view("None") : std::string_view(out_port),
                            on ? palette::gold : palette::text);
  const Sense s = sense(id_of("midi out"), box);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled({box.left, box.top}, {R, box.bottom}, paint(s.hovered ? colours::slot_hovered : colours::slot_fill), 5.0f);
  dl->AddRect({box.left, box.top}, {R, box.bottom}, paint(on ? palette::gold : dim ? palette::line : palette::dim), 5.0f, 0,
              on ? 2.0f : 1.0f);
  dl->ChannelsSetCurrent(1);
  const Colour title = on ? palette::gold : dim ? palette::dim : palette::text;
  text_at(dl, R - 138, y1, Anchor::LeftCentre, "MIDI out", strong(13.5f), title);
  // When on, the text tells an open file ("On") from none ("On, live"). When off, it is "No file"
  // with neither source, "Off, live" with the server alone, and "Off" once a file is open.
  const char* state = on ? (loaded ? "On" : "On, live") : dim ? "No file" : !loaded && live ? "Off, live" : "Off";
  text_at(dl, R - 10, y1, Anchor::RightCentre, state, proportional(12.5f), on ? palette::mark_green : title);
  if (port) return ActionKind::ChooseMidiOut;
  if (s.clicked) return ActionKind::MidiOutOnOff;
  return std::nullopt;
}

}  // namespace

void slots_row(Gui& gui, const ScreenFrame& s) {
  App& app = *gui.app;
  const float W = s.right - s.x0;
  RowGeometry g;
  // Without the file row bz is 54, so the boxes run from T + 122 to T + 184 instead of T + 176 to
  // T + 238.
  g.t = s.area.top + 176 - s.bz;
  g.b = s.area.top + 238 - s.bz;
  g.y1 = g.t + 17;
  // With the MIDI out box, its 150 and four gaps of 8 come off the width: W = 1182 gives boxes of
  // 250. Without it there are three gaps, written as + 8 - 32: W = 1024 also gives 250.
  g.w = s.capabilities.midi_ports ? (W - 150 - 32) / 4 : (W + 8 - 32) / 4;
  const auto since = since_notes(app);
  const SlotsHeard h = heard(app);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Both box functions switch to channel 0 for their background and must go back to 1 before
  // returning. Nothing may leave this function before ChannelsMerge, or the window's draw list
  // would stay split.
  dl->ChannelsSplit(2);  // 0: the boxes, 1: what lies on them
  dl->ChannelsSetCurrent(1);
  std::optional<SlotChoice> chosen;
  for (std::size_t i = 0; i < 4; ++i) {
    // A slot that is off, has had no note, or plays while MIDI out is on gets 0, which draws the
    // unlit lamp.
    const float k =
        since[i] && app.layers().used(i) && !app.midi_ports().out_on() ? light_level(*since[i], h.audible(i)) : 0.0f;
    const float xi = g.x(i, s.x0);
    // The loop goes on after a click, because the remaining boxes still have to be drawn this
    // frame.
    if (auto c = slot_box(app, i, {xi, g.t, xi + g.w, g.b}, g.y1, k)) chosen = c;
  }
  if (s.capabilities.midi_ports) {
    // The MIDI out box belongs to no slot; 0 just fills the index.
    if (const auto kind = midi_out_box(app, {s.right - 150, g.t, s.right, g.b}, g.y1)) chosen = SlotChoice{*kind, 0};
  }
  dl->ChannelsMerge();
  // Run once the boxes are drawn and the channels merged, so the whole row shows the state from
  // before the click.
  if (chosen) app.run_action({.kind = chosen->kind, .index = chosen->slot});
}

}  // namespace tessaline::live::gui
