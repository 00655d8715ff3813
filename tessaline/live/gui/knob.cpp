// A slider row: the label, the bar (or the parameter's curve over the keys) and the value, with
// the curve button on the sliders that take a curve. The row selects its slider when clicked,
// when the wheel turns over it or while its bar is held.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/pointer_map.hpp"
#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/panels.hpp"

namespace tessaline::live::gui {

namespace {

constexpr Colour kSelectedRow{52, 56, 66};
constexpr Colour kCurveButton{70, 60, 20};
constexpr Colour kWaveResting{92, 100, 116};

bool curved(const App& app, std::string_view name) {
  const auto at = Params::index(name);
  return at && std::ranges::any_of(app.sound().params().curves, [&](const auto& c) { return c.first == *at; });
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The bar, the preset's mark, the handle and the value.
void draw_bar(ImDrawList* dl, const App& app, const ParamSpec& spec, const Rect& row, float a, float b,
              bool hot, bool selected) {
  const float cy = row.centre_y();
  const double v = app.sound().params().get(spec.name);
  const double p = app.sound().preset_params().get(spec.name);
  const auto f = [&](double x) {
    return static_cast<float>(share_along(spec.min, spec.max, x).value_or(0.0));
  };
  dl->AddLine({a, cy}, {b, cy}, palette::line.im(), 2.0f);
  const bool changed = !(std::abs(v - p) <= 1e-9);
  const Colour bar = changed ? palette::violet : palette::blue;
  const float end = a + f(v) * (b - a);
  dl->AddRectFilled({a, cy - 2}, {end, cy + 2}, bar.im(), 2.0f);
  if (changed) {
    const float mark = a + f(p) * (b - a);
    dl->AddLine({mark, cy - 5}, {mark, cy + 5}, palette::dim.im(), 1.0f);
  }
  dl->AddCircleFilled({end, cy}, 4.5f, (hot ? palette::white : bar.raised(40)).im());
  const Font font = selected ? strong(12.5f) : choice_knob(spec.name) ? proportional(12.0f) : monospace(12.0f);
  text_at(dl, row.right - 28, cy, Anchor::RightCentre, knob_text(v, spec), font, palette::text);
}

// The curve over the keys: flat from A0 to C1, then through the eight bars at C1 to C8.
void draw_curve(ImDrawList* dl, const App& app, const ParamSpec& spec, const Rect& row, float a, float b,
                bool hot) {
  const auto c = app.curve_values(spec.name);
  const float base = row.bottom - 3;
  dl->AddLine({a, base}, {b, base}, palette::line.im(), 1.0f);
  const auto y = [&](double x) {
    return base - static_cast<float>(share_along(spec.min, spec.max, x).value_or(0.0)) * (row.height() - 6);
  };
  std::array<ImVec2, 9> points;
  points[0] = {a, y(c[0])};
  for (std::size_t k = 0; k < 8; ++k) {
    points[k + 1] = {a + static_cast<float>(1 + 4 * k) / 29.0f * (b - a), y(c[k])};
  }
  dl->AddPolyline(points.data(), 9, (hot ? palette::white : palette::gold).im(), 0, 2.0f);
  const auto [lo, hi] = std::ranges::minmax(c);
  const std::string range = trimmed(fmt_knob(lo, spec)) + " to " + trimmed(fmt_knob(hi, spec));
  text_at(dl, row.right - 28, row.centre_y(), Anchor::RightCentre, range, monospace(10.5f), palette::text);
}

// The button at the row's end that opens the curve editor.
void draw_curve_button(ImDrawList* dl, const Sense& s, const Rect& row, bool is_curved) {
  Colour wave = kWaveResting;
  if (is_curved || s.hovered) {
    dl->AddRectFilled({row.right - 22, row.top + 2}, {row.right - 4, row.bottom - 2},
                      (is_curved ? kCurveButton : palette::field).im(), 3.0f);
    wave = is_curved ? palette::gold : palette::text;
  }
  std::array<ImVec2, 17> points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float t = static_cast<float>(i) / 16.0f;
    points[i] = {row.right - 20 + 14 * t, row.centre_y() - 2.2f * std::sin(2 * std::numbers::pi_v<float> * t)};
  }
  dl->AddPolyline(points.data(), static_cast<int>(points.size()), wave.im(), 0, 1.6f);
}

// The wheel over a plain row: 2 % of the range a step, or one fine step with Fine or a modifier.
void wheel(Gui& gui) {
  App& app = *gui.app;
  const int n = std::abs(gui.wheel_steps);
  const int s = gui.wheel_steps > 0 ? 1 : -1;
  const bool fine = app.view().fine() || fine_modifiers();
  for (int i = 0; i < n; ++i) {
    if (fine) {
      app.nudge(s);
    } else {
      app.adjust(s * 0.02);
    }
  }
}

}  // namespace

bool takes_curve(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kCurved{"hardness", "strike", "aftersound", "sustain",
                                                          "damper", "velocity_brightness", "knock"};
  return std::ranges::find(kCurved, name) != kCurved.end();
}

void knob(Gui& gui, const Rect& row, std::string_view name, float label_width) {
  App& app = *gui.app;
  const ParamSpec& spec = knob_spec(name);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool is_curved = curved(app, name);
  const float a = row.left + label_width + 8;
  const float b = row.right - (is_curved ? 128.0f : 86.0f);

  ImGui::PushID("knob");
  ImGui::PushID(name.data(), name.data() + name.size());
  // The row lies under the track and the curve button: they are sensed first, so that they
  // take the pointer where they overlap it.
  const Sense track = sense(id_of("track"), {a - 6, row.top, b + 6, row.bottom});
  const bool has_button = takes_curve(name);
  const Sense button = has_button ? sense(id_of("curve"), {row.right - 23, row.top, row.right - 3, row.bottom}) : Sense{};
  const Sense whole = sense(id_of("row"), row);
  const ImVec2 at = pointer();
  const bool over = pointer_in(row);
  const bool wheeled = region_enabled() && over && gui.wheel_steps != 0 && !is_curved;

  if (whole.clicked || wheeled || track.held) app.select_knob(name);
  if (is_curved && track.clicked) app.open_curve(name);
  if (!is_curved && track.held && gui.pointer_active && pointer_known()) {
    if (const auto v = value_along(spec.min, spec.max, a, b, at.x)) app.set_knob_to(name, *v, false);
  }
  if (wheeled) wheel(gui);

  const bool selected = app.selected() == name;
  if (selected) dl->AddRectFilled({row.left, row.top}, {row.right, row.bottom}, kSelectedRow.im(), 3.0f);
  text_in(dl, {row.left + 4, row.top, row.left + label_width, row.bottom}, row.left + 4, row.centre_y(), Anchor::LeftCentre, knobs::label(name), selected ? strong(12.5f) : proportional(12.5f), selected ? palette::gold : palette::text);
  const bool hot = track.hovered || track.held;
  if (is_curved) {
    draw_curve(dl, app, spec, row, a, b, hot);
  } else {
    draw_bar(dl, app, spec, row, a, b, hot, selected);
  }
  if (has_button) draw_curve_button(dl, button, row, is_curved);
  if (button.clicked) app.open_curve(name);
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace tessaline::live::gui
