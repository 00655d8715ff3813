// Under the slots: the selection row and the picture (or the preset's title) in the Hidden and
// Mix & touch modes, with the bottom row in Mix & touch; in All, one row per list with its
// badge, its field and every panel it sets, the Space row holding the bottom row.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/sound_picture.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/live/preset_ids.hpp"

namespace tessaline::live::gui {

namespace {

// One selection list as the screen shows it: its badge text, its colour, the panels its row draws
// and the letter named in the "key" hint. A list with fewer than five panels leaves the rest as
// empty names, which panels_of drops. The key is used here for the hint text alone.
struct SoundList {
  std::string_view name;
  Colour colour;
  std::array<std::string_view, 5> panels;
  char key;
};
// The position in this array is the list's number throughout: it indexes app.selections() and
// kRowHeights, and goes out as the index of the SelectorList action. Reordering the entries would
// therefore make a chooser show and open another list. Code below also relies on 2 being Space.
constexpr std::array<SoundList, 3> kLists{{
    {"Piano", colours::orange, {"Build", "Character"}, 'i'},
    {"Style", palette::mark_green, {"Hammer", "Strike", "Strings", "Sustain", "Body & ring"}, 'y'},
    {"Space", colours::room_blue, {"Mics", "Reverb & output"}, 'a'},
}};

// A row of panels that stands in for one of the first two lists in All when the sound is a wind
// sound. It has a description where a list has its chooser.
struct WindGroup {
  std::string_view heading;
  std::string_view description;
  std::array<std::string_view, 3> panels;
};
constexpr std::array<WindGroup, 2> kWindGroups{{
    {"Winds", "which instrument, who plays, and how", {"Instrument", "Ensemble", "Playing"}},
    {"Sound", "the breath, the tone, the vibrato", {"Breath", "Tone", "Vibrato"}},
}};
// Panel heights by row number, without the 24 for the badge line above. Winds use the same
// heights, so the Space row stands at the same y for both kinds of sound.
constexpr std::array<float, 3> kRowHeights{92, 246, 186};

// The knob names of a panel, looked up by its exact title among the groups for this kind of sound.
// An unknown title gives an empty span, not an error, so a misspelt panel name shows up as a panel
// handed no knobs.
std::span<const std::string_view> sliders_of(bool winds, std::string_view panel_name) {
  for (const knobs::KnobGroup& g : knobs::groups(winds)) {
    if (g.name == panel_name) return g.knobs;
  }
  return {};
}

// Keeps the order of the table, which is also the order of the columns from left to right.
std::vector<std::string_view> panels_of(const SoundList& l) {
  std::vector<std::string_view> names;
  for (auto p : l.panels) {
    if (!p.empty()) names.push_back(p);
  }
  return names;
}

void badge(ImDrawList* dl, float x, float y, std::string_view text, Colour fill) {
  dl->AddRectFilled({x, y}, {x + 62, y + 20}, paint(fill), 4.0f);
  text_at(dl, x + 31, y + 10, Anchor::Centre, text, strong(13.0f), colours::black);
}

// Draws the badges and choosers side by side at 286 a step: 62 of badge, 6 of gap, 190 of field
// and 28 before the next. A wind sound starts at list 2, and since x starts at x0 regardless,
// Space then takes the leftmost place.
void selection_row(Gui& gui, const ScreenFrame& s) {
  App& app = *gui.app;
  const float r0 = s.area.top + 246 - s.bz;
  const auto choices = app.selections();
  float x = s.x0;
  for (std::size_t i = winds_sound(app.sound().params()) ? 2 : 0; i < kLists.size(); ++i) {
    badge(ImGui::GetWindowDrawList(), x, r0, kLists[i].name, kLists[i].colour);
    if (chooser("list", i, {x + 68, r0, x + 258, r0 + 20}, choices[i], kLists[i].colour)) {
      app.run_action({.kind = ActionKind::SelectorList, .index = i});
    }
    x += 286;
  }
}

// The group line above the title: the built-in preset's family, or "Your presets".
std::pair<std::string, std::string> preset_texts(const App& app) {
  // The id counts only while the sound still goes by the name it was shown under; without one
  // there is neither a group line nor a description.
  const auto shown = app.preset_shown().id_while_shown(app.sound().preset_name());
  if (!shown) return {};
  const std::string_view id = *shown;
  if (id.starts_with("file:")) return {"Your presets", ""};
  if (!id.starts_with("set:")) return {};
  // What follows "set:" may carry a leading '+', which has to go before the lookup: "set:+abc" and
  // "set:abc" both look up "abc".
  std::string_view rest = id.substr(4);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  const auto list = built_ins();
  const auto i = built_in_index(rest, list);
  if (!i) return {};
  return {list[*i].family, list[*i].description};
}

// Stacks the texts around the area's middle. The title is 34 high and centred at cy - 35, so it
// spans cy - 52 to cy - 18; the group line ends 8 above it, at cy - 60, and the description starts
// 12 below it, at cy - 6. An asterisk marks a changed sound.
void preset_title(const App& app, const Rect& area, float W) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cx = area.centre_x(), cy = area.centre_y();
  const std::string title = app.sound().preset_name() + (app.changed() ? " *" : "");
  const float title_top = cy - 18 - 34;
  text_at(dl, cx, cy - 18 - 17, Anchor::Centre, title, strong(34.0f), palette::text);
  const auto [group, description] = preset_texts(app);
  if (!group.empty()) text_at(dl, cx, title_top - 8 - 8, Anchor::Centre, group, proportional(16.0f), palette::dim);
  if (description.empty()) return;
  const Font font = proportional(16.0f);
  const float wrap = std::max(0.6f * W, 200.0f);
  ImFont* f = im_font(font);
  // Measured with the same font, size and wrap width as the drawing below, or the block would not
  // be centred. The clip rectangle cuts a long description at the area's edge.
  const ImVec2 size = f->CalcTextSizeA(font.size, 1e30f, wrap, description.data(), description.data() + description.size());
  const ImVec4 clip{area.left, area.top, area.right, area.bottom};
  dl->AddText(f, font.size, {cx - size.x / 2, cy - 6}, paint(palette::dim), description.data(),
              description.data() + description.size(), wrap, &clip);
}

// Works from the bottom up: Mix & touch first takes 186 for the bottom row and 22 of gap, and the
// picture gets what is left. With bottom at 700 the row spans 514 to 700 and the picture ends at
// 492.
void picture_area(Gui& gui, const ScreenFrame& s, std::uint8_t mode) {
  App& app = *gui.app;
  const float top = s.area.top + 274 - s.bz;
  float bottom = s.area.bottom - 142;
  if (mode == kSlidersMix) {
    bottom_row(gui, {s.x0, bottom - 186, s.right, bottom}, false);
    bottom = bottom - 186 - 22;
  }
  // The bottom row is already drawn by now, so a low window loses the picture and keeps the
  // controls. The title, drawn when the picture is missing, needs more than 60.
  if (bottom - top <= 40) return;
  const Rect area{s.x0, top, s.right, bottom};
  if (draw_sound_picture(mode == kSlidersMix ? 1 : 0, area)) return;
  if (bottom - top > 60) preset_title(app, area, s.right - s.x0);
}

// The seed's line under a Character row: "{label}  {nine digits}".
std::string seed_line(const char* label, double v) {
  // NaN, infinity and negative values read as nine zeros, and a fraction is cut off before
  // formatting, which would otherwise round it: 12345.7 gives 000012345.
  const double whole = std::isfinite(v) && v > 0 ? std::floor(v) : 0.0;
  return fmt::format("{}  {:09.0f}", label, whole);
}

void character_panel(Gui& gui, const Rect& r, Colour colour) {
  App& app = *gui.app;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  frame(r, "Character", colour);
  const float l = r.left, p = r.top, q = r.right;
  const double a = app.sound().params().get("seed");
  const double v = app.sound().params().get("variation_seed");
  // Seeds are stored as doubles, and anything below 1 or not finite means that none is set.
  const bool seed_set = std::isfinite(a) && a >= 1;
  const bool no_variation = !(std::isfinite(v) && v >= 1);
  if (button("Generate", {l + 8, p + 24, l + 132, p + 53}, "Generate", colour, colours::black)) {
    app.run_action({.kind = ActionKind::NewCharacter});
  }
  knob(gui, {l + 144, p + 22, q - 8, p + 40}, "character", 80);
  text_at(dl, l + 148, p + 47, Anchor::LeftCentre, seed_line("character seed", a), monospace(12.0f), palette::gold);
  if (button("Variation", {l + 8, p + 57, l + 132, p + 86}, "Variation", palette::selected_switch, palette::white)) {
    app.run_action({.kind = ActionKind::NewVariation});
  }
  knob(gui, {l + 144, p + 55, q - 8, p + 73}, "variation", 80);
  std::string second = seed_line("variation seed", v);
  // With a seed set, its knobs in use and no variation yet, the second line names the seed in
  // "template" as the one being varied. A template of 0 falls back to a variation seed of zeros.
  if (seed_set && app.sound().params().get("seed_knobs") != 0 && no_variation) {
    const double t = app.sound().params().get("template");
    second = t != 0 ? seed_line("varies seed", t) : seed_line("variation seed", 0);
  }
  text_at(dl, l + 148, p + 80, Anchor::LeftCentre, second, monospace(12.0f), palette::gold);
}

// One list's row in All: badge, field, what it sets; then its panels (or the bottom row).
void list_row(Gui& gui, const ScreenFrame& s, std::size_t k, float y, float c) {
  App& app = *gui.app;
  const bool winds = winds_sound(app.sound().params());
  const SoundList& list = kLists[k];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  badge(dl, s.x0, y, list.name, list.colour);
  const auto choices = app.selections();
  if (chooser("list", k, {s.x0 + 68, y, s.x0 + 238, y + 20}, choices[k], list.colour)) {
    app.run_action({.kind = ActionKind::SelectorList, .index = k});
  }
  const auto names = panels_of(list);
  std::string sets;
  for (auto n : list_panels(names, winds)) sets += (sets.empty() ? "" : ", ") + std::string(n);
  text_at(dl, s.x0 + 252, y + 10, Anchor::LeftCentre, fmt::format("sets {}  ·  key {}", sets, list.key),
          proportional(12.0f), palette::dim);
  const float h = kRowHeights[k];
  // Space shows the bottom row in place of panels. Its height here has to agree with
  // kRowHeights[2], which all_rows steps by.
  if (k == 2) {
    bottom_row(gui, {s.x0, y + 24, s.right, y + 24 + 186}, true);
    return;
  }
  for (std::size_t j = 0; j < names.size(); ++j) {
    const float x = s.x0 + static_cast<float>(j) * (c + 8);
    const Rect r{x, y + 24, x + c, y + 24 + h};
    if (names[j] == "Character") {
      character_panel(gui, r, list.colour);
    } else {
      panel(gui, r, names[j], list.colour, sliders_of(winds, names[j]));
    }
  }
}

// Takes colour and height from the list with the same number. k must be 0 or 1, as there are two
// wind groups; all_rows sees to that.
void wind_row(Gui& gui, const ScreenFrame& s, std::size_t k, float y, float c) {
  const WindGroup& g = kWindGroups[k];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  badge(dl, s.x0, y, g.heading, kLists[k].colour);
  text_at(dl, s.x0 + 72, y + 10, Anchor::LeftCentre, g.description, proportional(12.0f), palette::dim);
  for (std::size_t j = 0; j < g.panels.size(); ++j) {
    const float x = s.x0 + static_cast<float>(j) * (c + 8);
    panel(gui, {x, y + 24, x + c, y + 24 + kRowHeights[k]}, g.panels[j], kLists[k].colour, sliders_of(true, g.panels[j]));
  }
}

void all_rows(Gui& gui, const ScreenFrame& s) {
  const bool winds = winds_sound(gui.app->sound().params());
  // Five columns with four gaps of 8: a width of 1032 gives columns of 200, starting at 0, 208,
  // 416, 624 and 832. Rows with fewer panels keep this width and leave the right side empty.
  const float c = (s.right - s.x0 - 32) / 5;
  float y = s.area.top + 246 - s.bz;
  for (std::size_t k = 0; k < 3; ++k) {
    if (winds && k < 2) {
      wind_row(gui, s, k, y, c);
    } else {
      list_row(gui, s, k, y, c);
    }
    // Badge line, panels and a gap of 6: from a first row at 246, the next ones start at 368 and
    // 644.
    y += 24 + kRowHeights[k] + 6;
  }
}

}  // namespace

// The mode is clamped first, so an out-of-range setting shows the nearest mode. All skips the
// selection row because its rows bring their own choosers, which use the same "list" ids; drawing
// both in one frame would make those ids clash.
void sound_area(Gui& gui, const ScreenFrame& s) {
  const std::uint8_t mode = std::clamp<std::uint8_t>(gui.app->view().slider_set(), kSlidersHidden, kSlidersAll);
  if (mode == kSlidersAll) {
    all_rows(gui, s);
    return;
  }
  selection_row(gui, s);
  picture_area(gui, s, mode);
}

}  // namespace tessaline::live::gui
