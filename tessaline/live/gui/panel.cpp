// A titled panel of slider rows, the equaliser drawn as bars, and the three-way switch of how
// many settings the screen shows.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/bottom_texts.hpp"
#include "tessaline/live/gui/pointer_map.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/panels.hpp"

namespace tessaline::live::gui {

namespace {

constexpr Colour kFaintGrid{30, 34, 44};
constexpr Colour kEqBar{90, 170, 230};
constexpr float kLabelWidth = 118;

constexpr const char* kEqHint =
    "Drag the bars to set them. The wheel moves the bar under the mouse half a dB; with Shift, 0.1 dB.";

// The frequency an equaliser band stands for, from its name ("eq_63", "eq_1k").
double band_hz(std::string_view band) {
  static constexpr std::array<std::pair<std::string_view, double>, 8> kBands{
      {{"eq_63", 63}, {"eq_125", 125}, {"eq_250", 250}, {"eq_500", 500}, {"eq_1k", 1000}, {"eq_2k", 2000},
       {"eq_4k", 4000}, {"eq_8k", 8000}}};
  const auto at = std::ranges::find(kBands, band, &std::pair<std::string_view, double>::first);
  // An unknown name gives 0 instead of failing.
  return at == kBands.end() ? 0.0 : at->second;
}

// The bars' area and its scale: w is one band's width, c the height of the 0 dB line, and h the
// distance from there to +12 or -12 dB. With c = 100 and h = 60, +6 dB lies at 70, since y grows
// downwards.
struct EqArea {
  Rect a;
  float w = 0, c = 0, h = 0;
  std::size_t n = 0;
  float y(double db) const { return c - static_cast<float>(db / 12.0) * h; }
  // The band under x; none when the area spans nothing.
  std::optional<std::size_t> band(float x) const {
    const auto f = share_along(a.left, a.right, x);
    if (!f || n == 0) return std::nullopt;
    // At the right edge the share is 1 and the product is n itself, one past the last band, hence
    // the min. With eight bands a share of 0.5 gives band 4.
    return std::min(static_cast<std::size_t>(*f * static_cast<double>(n)), n - 1);
  }
};

// The drag across the bars (one undo step for the whole drag) and the wheel over them.
void eq_input(Gui& gui, const EqArea& e, std::span<const std::string_view> names) {
  App& app = *gui.app;
  const Sense s = sense(id_of("eq area"), e.a);
  // Letting go ends the drag, so that the next one gets an undo step of its own.
  if (!s.held) gui.dragging_eq = false;
  const ImVec2 at = pointer();
  const bool spans = e.h > 0 && std::isfinite(e.h);
  if (s.held && gui.pointer_active && pointer_known() && spans) {
    if (const auto k = e.band(at.x); k && std::isfinite(at.y)) {
      // The undo step has to be taken before the first value is set, or it would store the changed
      // sound.
      if (!gui.dragging_eq) {
        app.push_undo();
        gui.dragging_eq = true;
      }
      app.select_knob(names[*k]);
      // The inverse of EqArea::y: with c = 100 and h = 60, a pointer at 70 gives 0.5 and so +6 dB.
      // Above or below the area the value holds at +12 or -12. The band is looked up anew in each
      // frame, so one drag can sweep across several bars.
      app.set_knob_to(names[*k], std::clamp((e.c - at.y) / e.h, -1.0f, 1.0f) * 12.0, false);
    }
  }
  if (gui.wheel_steps != 0 && region_enabled() && pointer_in(e.a)) {
    if (const auto k = e.band(at.x)) {
      app.select_knob(names[*k]);
      const bool fine = app.view().fine() || fine_modifiers();
      // Counts from the band's present value: three steps add 1.5 dB, or 0.3 dB when fine.
      app.set_knob_to(names[*k], app.sound().params().get(names[*k]) + gui.wheel_steps * (fine ? 0.1 : 0.5), fine);
    }
  }
}

void eq_grid(ImDrawList* dl, const EqArea& e) {
  for (const int db : {12, 6, 0, -6, -12}) {
    const Colour c = db == 0 ? palette::dim : std::abs(db) == 12 ? palette::line : kFaintGrid;
    const float y = e.y(db);
    dl->AddLine({e.a.left, y}, {e.a.right, y}, paint(c), 1.0f);
    text_at(dl, e.a.left - 6, y, Anchor::RightCentre, fmt::format("{:+d}", db), monospace(10.0f), palette::dim);
  }
}

void eq_bars(ImDrawList* dl, const App& app, const EqArea& e, std::span<const std::string_view> names,
             std::optional<std::string_view> selected) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    const double v = app.sound().params().get(names[k]);
    const bool is_selected = selected == names[k];
    // Written as a negated "at most", so that a value that is not a number counts as changed; a
    // plain "greater than" would not catch it.
    const bool changed = !(std::abs(v - app.sound().preset_params().get(names[k])) <= 1e-9);
    const float x0 = e.a.left + static_cast<float>(k) * e.w;
    // A value that is not finite has no place on the scale and is drawn at the 0 dB line.
    const float y = std::isfinite(v) ? e.y(v) : e.c;
    const Colour c = is_selected ? palette::gold : changed ? palette::violet : kEqBar;
    // The bar runs from the 0 dB line up or down to the value. The extra point on both sides
    // leaves a strip two points high at 0 dB, so a flat band can still be seen.
    dl->AddRectFilled({x0 + 4, std::min(y, e.c) - 1}, {x0 + e.w - 4, std::max(y, e.c) + 1}, paint(c), 2.0f);
    // Drops the leading "eq_". The min matters for a name shorter than three characters, where
    // substr would otherwise throw.
    const std::string_view short_name = names[k].substr(std::min<std::size_t>(3, names[k].size()));
    text_at(dl, x0 + e.w / 2, e.a.bottom + 12, Anchor::Centre, short_name,
            is_selected ? strong(12.0f) : proportional(12.0f), is_selected ? palette::gold : palette::text);
  }
}

// "1 kHz  -2.5 dB" for the selected band; the hint when none is.
void eq_line(ImDrawList* dl, const App& app, const Rect& r, std::span<const std::string_view> names,
             std::optional<std::string_view> selected) {
  // Ends 68 short of the panel's edge, clear of the Flat button, which starts at 62.
  const Rect clip{r.left + 12, r.bottom - 26, r.right - 68, r.bottom - 6};
  // The selected slider may belong to another panel; then there is no band to read out and the
  // hint is shown.
  if (selected && std::ranges::find(names, *selected) != names.end()) {
    const std::string text = eq_readout(band_hz(*selected), app.sound().params().get(*selected));
    text_in(dl, clip, r.left + 12, r.bottom - 16, Anchor::LeftCentre, text, proportional(12.5f), palette::text);
  } else {
    text_in(dl, clip, r.left + 12, r.bottom - 16, Anchor::LeftCentre, "Drag the bars · wheel: ½ dB",
            proportional(12.5f), palette::dim);
    hover_text(pointer_in(clip), kEqHint);
  }
}

void equaliser(Gui& gui, const Rect& r, std::span<const std::string_view> names) {
  App& app = *gui.app;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  EqArea e;
  // The margins hold what is drawn around the bars: the dB figures on the left, the band names and
  // the readout line below.
  e.a = {r.left + 34, r.top + 28, r.right - 14, r.bottom - 50};
  e.n = names.size();
  e.w = e.n ? e.a.width() / static_cast<float>(e.n) : 0.0f;
  e.c = e.a.centre_y();
  e.h = e.a.height() / 2;
  // Input comes before the drawing and before the selection is read, so the bars and the readout
  // already show what this frame's drag or wheel did.
  if (e.n) eq_input(gui, e, names);
  const auto selected = app.selected();
  eq_grid(dl, e);
  eq_bars(dl, app, e, names, selected);
  eq_line(dl, app, r, names, selected);
  // Only dims the button's label when all bands are at 0; the button can be pressed either way.
  const bool any =
      std::ranges::any_of(names, [&](std::string_view b) { return std::abs(app.sound().params().get(b)) > 1e-9; });
  if (button("flat", {r.right - 62, r.bottom - 26, r.right - 10, r.bottom - 6}, "Flat", palette::field,
             any ? palette::text : palette::dim)) {
    app.run_action({.kind = ActionKind::FlatEq});
  }
}

}  // namespace

void panel(Gui& gui, const Rect& r, std::string_view title, std::optional<Colour> accent,
           std::span<const std::string_view> names) {
  frame(r, title, accent);
  // The title is part of the ids of everything inside, which keeps equal ids in two panels apart.
  // Each way out of the function needs its PopID.
  ImGui::PushID(title.data(), title.data() + title.size());
  if (title == "EQ") {
    equaliser(gui, r, names);
    ImGui::PopID();
    return;
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    const float top = r.top + 24 + 18 * static_cast<float>(k);
    // Rows that would cross the lower edge are left out. From 0 to 100 four fit: the fourth ends
    // at 96, a fifth would end at 114.
    if (top + 18 > r.bottom) break;
    knob(gui, {r.left + 6, top, r.right - 6, top + 18}, names[k], kLabelWidth);
  }
  if (title == "Reverb & output") {
    App& app = *gui.app;
    // The line after the last slider, counted from all the names, even those the loop left out.
    const float y = r.top + 24 + 18 * static_cast<float>(names.size());
    text_at(ImGui::GetWindowDrawList(), r.left + 10, y + 12, Anchor::LeftCentre, "Type", proportional(12.5f),
            palette::dim);
    // No type means that the reverb matches none by name; the field then reads "custom".
    const auto type = app.reverb_type();
    const Rect field{r.left + 130, y + 3, r.left + 130 + std::min(r.width() - 142, 150.0f), y + 23};
    if (chooser("reverb type", field, type.value_or("custom"), palette::text)) {
      app.run_action({.kind = ActionKind::ReverbTypes});
    }
  }
  ImGui::PopID();
}

void sliders_switch(Gui& gui, const Rect& r) {
  App& app = *gui.app;
  static constexpr std::array<std::string_view, 3> kNames{"Hidden", "Mix & touch", "All"};
  static constexpr std::array<std::string_view, 3> kHints{
      "Hidden: the top bar, the slots, the lists and the keyboard, no settings panels (F2 steps through)",
      "Mix & touch: the bottom row too: reverb and output, your keyboard's velocity curve, EQ, and touch (F2 steps "
      "through)",
      "All: every setting, the instrument's own sliders too (F2 steps through)"};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string_view label = winds_sound(app.sound().params()) ? "Wind settings" : "Piano settings";
  text_at(dl, r.left, r.centre_y(), Anchor::LeftCentre, label, proportional(12.5f), palette::dim);
  float x = r.left + text_width(label, proportional(12.5f)) + 8;
  std::array<float, 3> widths{};
  float sum = 0;
  // Measured in the strong face for all three, although only the current one is drawn in it, so
  // the buttons keep their widths when the choice changes.
  for (std::size_t i = 0; i < 3; ++i) sum += widths[i] = text_width(kNames[i], strong(13.0f)) + 18;
  // Width left over is shared equally. In too narrow a rectangle it is 0, and the buttons keep
  // their text width and run past the right edge.
  const float spare = std::max(r.right - x - sum, 0.0f) / 3;
  // A stored value outside 1 to 3 is shown as the nearest, so one button is always marked.
  const std::uint8_t mode = std::clamp<std::uint8_t>(app.view().slider_set(), 1, 3);
  std::optional<std::uint8_t> chosen;
  for (std::size_t i = 0; i < 3; ++i) {
    const Rect b{x, r.top, x + widths[i] + spare - 2, r.bottom};
    const bool current = mode == i + 1;
    const Sense s = sense(id_of("sliders", i), b);
    hover_text(s.hovered, kHints[i]);
    const Colour fill = current ? palette::selected_switch : s.hovered ? palette::field_hovered : palette::field;
    dl->AddRectFilled({b.left, b.top}, {b.right, b.bottom}, paint(fill), 4.0f);
    text_at(dl, b.centre_x(), r.centre_y() - 1, Anchor::Centre, kNames[i], current ? strong(13.0f) : proportional(13.0f),
            current ? palette::text : palette::dim);
    if (s.clicked && !current) chosen = static_cast<std::uint8_t>(i + 1);
    x = b.right + 2;
  }
  // Run after the loop, so that all three buttons are drawn from the same mode; a click on the
  // current one never gets here.
  if (chosen) app.run_action({.kind = ActionKind::SetSliders, .byte = *chosen});
}

}  // namespace tessaline::live::gui
