// The curve editor: a slider's eight bars along the keyboard, drawn with the pointer.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/knob_steps.hpp"

namespace tessaline::live::gui {

// The range and grid the editor works on. The step is at least 0.01, and the decimals are as many
// as its size calls for: 0.05 gives 2, 0.5 gives 1 and 5 gives 0.
CurveScale curve_scale(const tessaline_core::params::ParamSpec& spec) {
  CurveScale s;
  s.lowest = spec.min;
  s.highest = spec.max;
  s.step = std::max(0.01, fine_step(spec));
  // The 1e-9 keeps an exact power of ten from being pushed to one decimal more by a rounding error
  // in the logarithm.
  s.decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(s.step) - 1e-9)), 0, 4);
  return s;
}

// Rounds to the grid, which is counted from 0 and not from the lowest value, then to the decimals
// to drop binary residue. With a step of 0.05, 0.37 becomes 0.35. The clamp comes last, so both
// ends can be reached even when they are off the grid.
double snapped_bar(const CurveScale& s, double value) {
  const double grid = std::round(value / s.step) * s.step;
  const double scale = std::pow(10.0, s.decimals);
  return std::clamp(std::round(grid * scale) / scale, s.lowest, s.highest);
}

// The mean of the eight bars, on the grid: four at 0.2 and four at 0.4 give 0.3.
double flat_value(const CurveScale& s, const std::array<double, 8>& bars) {
  return snapped_bar(s, std::accumulate(bars.begin(), bars.end(), 0.0) / 8.0);
}

// As much of `shift` as all the bars can take together, so that none is cut off and the shape
// stays. In a range of 0 to 1 with the highest bar at 0.9, a shift of 0.25 becomes 0.1.
double clamped_shift(const CurveScale& s, const std::array<double, 8>& bars, double shift) {
  const auto [lo, hi] = std::ranges::minmax(bars);
  // Bars always lie inside the range, so the lower limit never passes the upper.
  return std::min(std::max(shift, s.lowest - lo), s.highest - hi);
}

std::string bar_text(const CurveScale& s, double value) {
  std::string text = fmt::format("{:.{}f}", value, s.decimals);
  // A small negative value rounds to "-0.00". A text of nothing but zeros, point and sign is
  // written again from 0, without the sign.
  if (std::ranges::all_of(text, [](char c) { return c == '-' || c == '0' || c == '.'; }))
    text = fmt::format("{:.{}f}", 0.0, s.decimals);
  return text;
}

}  // namespace tessaline::live::gui

// Drawing.
#include <imgui.h>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/panels.hpp"

namespace tessaline::live::gui {
namespace {

constexpr Colour kFaintGrid{30, 34, 44};

// Converts between values and screen positions for both the drawing and the input, so that a bar
// is drawn where the pointer put it.
struct Plot {
  Rect r;  // the plot inside the drawing area
  float bar_width() const { return r.width() / 8.0f; }
  float y_of(const CurveScale& s, double v) const {
    // Screen y grows downwards, so the value is measured up from the bottom: in a range of 0 to 2
    // on a plot 200 high, 0.5 lies 50 above it. The range must not be empty.
    const double f = (std::clamp(v, s.lowest, s.highest) - s.lowest) / (s.highest - s.lowest);
    return r.bottom - static_cast<float>(f) * r.height();
  }
  std::size_t bar_at(float x) const {
    // Clamped, so a drag that leaves the plot sideways keeps drawing the first or the last bar.
    const float k = std::floor((x - r.left) / bar_width());
    return static_cast<std::size_t>(std::clamp(k, 0.0f, 7.0f));
  }
};

void draw_plot(const Plot& p, const CurveScale& s, const ParamSpec& spec, const std::array<double, 8>& bars,
               std::size_t selected) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  for (int j = 0; j <= 4; ++j) {
    const double v = s.lowest + j * (s.highest - s.lowest) / 4.0;
    const float y = p.y_of(s, v);
    painter->AddLine(ImVec2(p.r.left, y), ImVec2(p.r.right, y), paint(j == 0 || j == 4 ? palette::line : kFaintGrid), 1.0f);
    std::string t = fmt_knob(v, spec);
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    text_at(painter, p.r.left - 8.0f, y, Anchor::RightCentre, t, monospace(10.5f), palette::dim);
  }
  std::array<ImVec2, 8> tops{};
  for (std::size_t k = 0; k < 8; ++k) {
    const float left = p.r.left + static_cast<float>(k) * p.bar_width();
    const float right = left + p.bar_width();
    const float y = p.y_of(s, bars[k]);
    const bool sel = k == selected;
    // Reaches 1.5 past the value and the bottom line, so that a bar at the lowest value still
    // shows as a strip 3 high.
    painter->AddRectFilled(ImVec2(left + 6.0f, y - 1.5f), ImVec2(right - 6.0f, p.r.bottom + 1.5f),
                           paint(sel ? palette::gold : palette::violet), 2.0f);
    const std::string c = fmt::format("C{}", k + 1);
    text_at(painter, (left + right) * 0.5f, p.r.bottom + 14.0f, Anchor::Centre, c,
            sel ? strong(12.5f) : proportional(12.5f), sel ? palette::gold : palette::text);
    tops[k] = ImVec2((left + right) * 0.5f, y);
  }
  // Joins the middles of the bar tops, drawn last to lie over the bars.
  painter->AddPolyline(tops.data(), 8, paint(palette::white), ImDrawFlags_None, 1.5f);
}

// The drawing area's input: press and drag draw the bar under the pointer, the wheel over the
// plot moves that bar a step.
void plot_input(Gui& gui, const Rect& area, const Plot& p, const CurveScale& s, const std::array<double, 8>& bars,
                bool fine, CurveAsk& ask) {
  const Sense sensed = sense(ImGui::GetID("plot"), area);
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The sensitive area is larger than the plot, so the margins take a press as well; the clamp
  // below turns it into the nearest end. The size tests keep the divisions here and in bar_at from
  // a zero.
  if (sensed.held && gui.pointer_active && p.r.height() > 0.0f && p.bar_width() > 0.0f) {
    const double f = std::clamp((p.r.bottom - m.y) / p.r.height(), 0.0f, 1.0f);
    ask.bar = std::pair{p.bar_at(m.x), s.lowest + (s.highest - s.lowest) * f};
  }
  // Narrower than the drag's area: the wheel counts inside the plot itself.
  const bool over = m.x >= p.r.left && m.x <= p.r.right && m.y >= p.r.top && m.y <= p.r.bottom;
  // The position alone would also match while another window covers the plot. Noted after the
  // drag, the wheel replaces it in the same frame.
  if (over && ImGui::IsWindowHovered() && gui.wheel_steps != 0) {
    const std::size_t k = p.bar_at(m.x);
    ask.bar = std::pair{k, bars[k] + gui.wheel_steps * (fine ? s.step : 5.0 * s.step)};
  }
}

}  // namespace

// Applies one frame's input. Flatten goes before a shift, and a drawn bar comes on top of either.
// Each change starts from the values the app holds now, not from those that were drawn.
void apply_curve(App& app, const std::string& name, const CurveAsk& ask) {
  const CurveScale s = curve_scale(knob_spec(name));
  std::array<double, 8> bars = app.curve_values(name);
  if (ask.flatten) {
    const double m = flat_value(s, bars);
    bars.fill(m);
    app.put_curve_values(name, bars);
    app.status_line().tell(fmt::format("{}: no curve. It is the same on every key.", knobs::label(name)));
  } else if (ask.shift != 0.0) {
    const double by = clamped_shift(s, bars, ask.shift);
    for (double& b : bars) b += by;
    app.put_curve_values(name, bars);
  }
  if (ask.bar) {
    const auto [k, v] = *ask.bar;
    // Read again, since a flatten or shift above may have changed what the app holds.
    bars = app.curve_values(name);
    bars[k] = snapped_bar(s, v);
    app.put_curve_values(name, bars);
    // The selection follows the bar just drawn, provided the open box is still a curve editor.
    if (auto* box = app.view().box_as<CurveBox>()) box->bar = k;
  }
}

std::string box_title(const App&, const CurveBox& box) {
  return fmt::format("{} along the keyboard", knobs::label(box.name));
}

// Without a backdrop, so that the keyboard under it stays playable.
std::optional<PopUp::Look> box_look(const App&, const CurveBox&) {
  return PopUp::Look{.backdrop = false, .place = PopUp::Place::Centre, .width = 640.0f};
}

void box_body(Gui& gui, const CurveBox& box, Answer& out) {
  App& app = *gui.app;
  // A copy, because the step at the end needs the name after this call has returned.
  const std::string name = box.name;
  // Only the seven sliders that take a curve open the editor.
  if (!tessaline_core::params::takes_curve(name)) return;
  const std::string shown = knobs::label(name);
  const ParamSpec& spec = knob_spec(name);
  const CurveScale s = curve_scale(spec);
  const std::array<double, 8> bars = app.curve_values(name);
  // Capped at 7 because it indexes the eight bars.
  const std::size_t selected = std::min<std::size_t>(box.bar, 7);
  const ImGuiIO& io = ImGui::GetIO();
  const bool fine = app.view().fine() || io.KeyShift || io.KeyCtrl || io.KeyAlt;
  body_width(640.0f);
  words("Each bar is this slider's value on the keys around that C, from the lowest keys on the left to the "
        "highest on the right. The keys between two Cs go evenly from one to the other.",
        proportional(13.0f), palette::dim, true);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(630.0f, 250.0f));
  const Rect area{at.x, at.y, at.x + 630.0f, at.y + 250.0f};
  const Plot plot{{area.left + 62.0f, area.top + 12.0f, area.right - 8.0f, area.bottom - 28.0f}};
  // Where the plot lies, in the window's own storage (the tests aim at it).
  ImGuiStorage* kept = ImGui::GetStateStorage();
  kept->SetFloat(ImGui::GetID("plot left"), plot.r.left);
  kept->SetFloat(ImGui::GetID("plot top"), plot.r.top);
  kept->SetFloat(ImGui::GetID("plot right"), plot.r.right);
  kept->SetFloat(ImGui::GetID("plot bottom"), plot.r.bottom);
  CurveAsk ask;
  plot_input(gui, area, plot, s, bars, fine, ask);
  draw_plot(plot, s, spec, bars, selected);
  words(fmt::format("On the keys around C{}: {} {}", selected + 1, shown, bar_text(s, bars[selected])),
        proportional(13.0f), palette::text);
  space(6.0f);
  // The buttons look at Shift alone, whereas the wheel's `fine` also takes Ctrl, Alt and the
  // view's own setting.
  const double move = io.KeyShift ? s.step : 5.0 * s.step;
  if (button_of("Flat", palette::field)) ask.flatten = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("No curve: the same on every key, at the middle of these bars.");
  ImGui::SameLine();
  if (button_of("All down", palette::field)) ask.shift = -move;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("The whole curve lower, its shape kept. With Shift, a fine step.");
  ImGui::SameLine();
  if (button_of("All up", palette::field)) ask.shift = move;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("The whole curve higher, its shape kept. With Shift, a fine step.");
  ImGui::SameLine(0.0f, 14.0f);
  if (button_of("OK", palette::tick_green)) out.ask(ActionKind::Ok);
  ImGui::SameLine();
  if (button_of("Cancel", palette::field)) out.ask(ActionKind::Cancel);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("As it was when this was opened.");
  ImGui::SameLine();
  hint_of("Drag: draw the bars · Wheel: a step · Shift + wheel: a fine step");
  // All the input of the frame is applied in one go after drawing, so `bars` and the plot stay in
  // agreement while they are painted.
  out.step = [name, ask](App& a) { apply_curve(a, name, ask); };
}

void box_keys(Gui& gui, CurveBox& box, const Key& key, std::uint8_t modifiers) {
  App& app = *gui.app;
  if (!tessaline_core::params::takes_curve(box.name)) return;
  switch (key.kind) {
    case KeyKind::Enter: return app.confirm_dialog();
    case KeyKind::Escape: return app.cancel_curve();
    // Tested before subtracting, so that the first bar stays selected and the index does not go
    // below 0.
    case KeyKind::Left: box.bar = box.bar > 0 ? box.bar - 1 : 0; return;
    case KeyKind::Right: box.bar = std::min<std::size_t>(box.bar + 1, 7); return;
    case KeyKind::Up:
    case KeyKind::Down: {
      const std::string name = box.name;
      const std::size_t bar = std::min<std::size_t>(box.bar, 7);
      const CurveScale s = curve_scale(knob_spec(name));
      const bool fine = (modifiers & kShift) != 0 || app.view().fine();
      const double step = (fine ? 1.0 : 5.0) * s.step * (key.kind == KeyKind::Up ? 1.0 : -1.0);
      // The keys move the curve's own point, not the value that curve_values gives. A slider
      // without a curve counts as zeros, so with a step of 0.05 the first Up asks for 0.25, or
      // 0.05 when fine.
      const double offset = app.sound().params().curve(name).value_or(tessaline_core::params::Bars{})[bar];
      return app.set_curve_bar(name, bar, offset + step);
    }
    case KeyKind::Backspace:
    case KeyKind::Delete: return app.run_action(Action{.kind = ActionKind::FlatCurve});
    case KeyKind::Char:
      if (key.c == U'f') app.run_action(Action{.kind = ActionKind::FlatCurve});
      return;
    default: return;
  }
}

// Empty for the same reason as the missing backdrop in box_look: there is nothing to press.
void box_backdrop(const CurveBox&, Answer&) {}

}  // namespace tessaline::live::gui
