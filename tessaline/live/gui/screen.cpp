// The main screen: its frame and group order, and the top bar. The groups below the status line
// are their own files' (screen_parts.hpp).
#include <imgui.h>

#include <optional>
#include <string>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/status_line.hpp"
#include "tessaline/live/gui/placed_text.hpp"
#include "tessaline/live/gui/top_bar.hpp"

namespace tessaline::live::gui {
namespace {

constexpr float kBarHeight = 34.0f;
constexpr float kHalf = 11.0f;  // the top bar's controls are 22 high, centred on its middle line

// One arrow button beside the preset's field: a click counts only when it is enabled; its hover
// text shows either way.
bool preset_arrow(const char* id, float left, float m, bool forward, bool enabled, const char* tip) {
  const Rect r{left, m - kHalf, left + 22.0f, m + kHalf};
  // The area is sensed even when the arrow is disabled, because the hover text has to show then
  // too; the click is filtered in the return value instead.
  const Sense sensed = sense(ImGui::GetID(id), r);
  if (sensed.hovered) ImGui::SetTooltip("%s", tip);
  // The enabled test comes first, so a disabled arrow keeps the flat fill even while it is hovered
  // or held.
  const Colour fill = !enabled        ? palette::field
                      : sensed.held    ? palette::field_pressed
                      : sensed.hovered ? palette::field_hovered
                                       : palette::field;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(fill), 4.0f);
  const float cx = r.centre_x();
  // With s = 1 the base stands at cx + 3 and the tip at cx - 3.5, pointing left; s = -1 flips both
  // signs, which puts the tip at cx + 3.5, pointing right.
  const float s = forward ? -1.0f : 1.0f;  // next is previous mirrored
  dl->AddTriangleFilled(ImVec2(cx + 3.0f * s, m - 5.0f), ImVec2(cx - 3.5f * s, m), ImVec2(cx + 3.0f * s, m + 5.0f),
                        paint(enabled ? palette::text : colours::disabled));
  return sensed.clicked && enabled;
}

// The items from Preset to File, with the preset's arrows; gives the action a click chose.
std::optional<Action> top_items_row(const App& app, float c, float m, float right_limit) {
  // One action at most leaves the row: a click on a later control replaces an earlier one.
  std::optional<Action> chosen;
  for (const auto& item : top_items(app)) {
    // Each field starts 6 after the drawn end of its label, so the row's positions follow the text
    // widths, and c carries the left edge from item to item.
    const Rect label = placed_text(c, m, Anchor::LeftCentre, item.label, proportional(12.0f), palette::dim);
    // File takes its width from the room left between its label and right_limit; the other items
    // bring their own.
    const float w = item.label == "File" ? file_field_width(right_limit, label.right) : item.width;
    const Rect field{label.right + 6.0f, m - kHalf, label.right + 6.0f + w, m + kHalf};
    bool clicked = false;
    // This item runs its action straight from a button, while the others are drawn as choosers.
    if (item.action == ActionKind::OscNow) {
      const Colour tone = item.value == "Off" ? palette::gold : palette::text;
      clicked = button("osc", field, item.value, palette::field, tone);
    } else {
      clicked = chooser(item.label, field, item.value, palette::text);
    }
    if (clicked) chosen = Action{.kind = item.action};
    c = field.right + 14.0f;
    if (item.action == ActionKind::PresetList) {
      // The arrows are 22 wide and lie at p + 4 to p + 26 and p + 30 to p + 52.
      const float p = field.right;
      const PresetShown& shown = app.preset_shown();
      if (preset_arrow("previous", p + 4.0f, m, false, shown.has_previous(), "Previous preset (Alt+Page Up)"))
        chosen = Action{.kind = ActionKind::PreviousPreset};
      if (preset_arrow("next", p + 30.0f, m, true, shown.has_next(), "Next preset (Alt+Page Down)"))
        chosen = Action{.kind = ActionKind::NextPreset};
      // The second arrow ends at p + 52, so 66 leaves the same 14 gap that follows the other
      // fields.
      c = p + 66.0f;
    }
  }
  return chosen;
}

// With the output chosen here, right to left: Output, then the delay's "+", its value and "−".
std::optional<Action> output_and_delay(const App& app, float right, float m) {
  // The field is 96 wide and ends 66 from the right edge, which leaves 14 before the Fine button
  // that top_bar draws from 52.
  const Rect output{right - 162.0f, m - kHalf, right - 66.0f, m + kHalf};
  // Clicks are kept in variables and answered at the end; returning here would leave the rest of
  // the group undrawn for that frame.
  const bool output_clicked = chooser("output", output, output_name(app.output().kind()), palette::text);
  const Rect label = placed_text(output.left - 6.0f, m, Anchor::RightCentre, "Output", proportional(12.0f), palette::dim);
  const Rect plus{label.left - 14.0f - 22.0f, m - kHalf, label.left - 14.0f, m + kHalf};
  const bool plus_clicked = button("delay+", plus, "+", palette::field, palette::text);
  // The 60 between the two buttons holds the delay's value, centred 30 left of the plus button.
  const Rect minus{plus.left - 60.0f - 22.0f, m - kHalf, plus.left - 60.0f, m + kHalf};
  const bool minus_clicked = button("delay-", minus, "\u2212", palette::field, palette::text);
  placed_text(plus.left - 30.0f, m, Anchor::Centre, delay_text(app.output().delay()), monospace(12.5f), palette::text);
  placed_text(minus.left - 6.0f, m, Anchor::RightCentre, "Delay", proportional(12.0f), palette::dim);
  if (minus_clicked) return Action{.kind = ActionKind::DelayShorter};
  if (plus_clicked) return Action{.kind = ActionKind::DelayLonger};
  if (output_clicked) return Action{.kind = ActionKind::SoundOutput};
  return std::nullopt;
}

}  // namespace

void top_bar(Gui& gui, const ScreenFrame& s) {
  App& app = *gui.app;
  const float l0 = s.area.left;
  const float t = s.area.top;
  const float m = t + 17.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(l0, t), ImVec2(s.area.right, t + kBarHeight), paint(colours::bar));
  dl->AddImage(icon(), ImVec2(l0 + 12.0f, m - kHalf), ImVec2(l0 + 34.0f, m + kHalf));
  const Rect title = placed_text(l0 + 41.0f, m, Anchor::LeftCentre, "Sorvane", strong(15.0f), palette::text);
  // The Output and delay group needs the last 380 of the bar; without it the File field may reach
  // up to the Fine button's left edge.
  const float right_limit = s.capabilities.output_choice ? s.right - 380.0f : s.right - 52.0f;
  std::optional<Action> chosen = top_items_row(app, title.right + 22.0f, m, right_limit);
  const Rect fine{s.right - 52.0f, m - kHalf, s.right, m + kHalf};
  if (button("fine", fine, "Fine", app.view().fine() ? palette::blue : palette::field,
             app.view().fine() ? colours::black : palette::dim))
    chosen = Action{.kind = ActionKind::FineMode};
  // A choice from this group replaces one made further left, and an empty result must not wipe
  // that one out, hence the inner test.
  if (s.capabilities.output_choice)
    if (auto right = output_and_delay(app, s.right, m)) chosen = right;
  // The action runs after the whole bar is drawn, so the bar's controls are drawn before the click
  // changes anything.
  if (chosen) app.run_action(*chosen);
}

ScreenFrame screen_frame(const Rect& area, const Capabilities& capabilities) {
  // For an area from 0 to 1280 the content runs from 8 to 1272. The 54 is the distance the buttons
  // row moves up in Gui::screen without a transport, from T + 142 to T + 88; the slots row
  // subtracts it from its own offsets.
  return {.area = area,
          .x0 = area.left + 8.0f,
          .right = area.right - 8.0f,
          .bz = capabilities.transport ? 0.0f : 54.0f,
          .capabilities = capabilities};
}

void Gui::screen(const Rect& area) {
  if (!app) return;
  // The capabilities are read once here and handed on in the frame, so the groups that take it lay
  // themselves out by the same answer.
  const ScreenFrame s = screen_frame(area, app->session().capabilities());
  const float t = area.top;
  keyboard_rect.reset();  // the take row puts it back where it draws the keyboard
  top_bar(*this, s);
  status_group(*this, s);
  if (s.capabilities.transport) {
    file_row(*this, s);
    sliders_switch(*this, {s.right - 340.0f, t + 88.0f, s.right, t + 112.0f});
    buttons_row(*this, {s.x0, t + 142.0f, s.right, t + 168.0f});
  } else {
    // Without the file row the buttons move into its place and share their line with the switch,
    // which stays at T + 88 either way and covers the last 340 of the row's rectangle.
    buttons_row(*this, {s.x0, t + 88.0f, s.right, t + 114.0f});
    sliders_switch(*this, {s.right - 340.0f, t + 88.0f, s.right, t + 112.0f});
  }
  slots_row(*this, s);
  sound_area(*this, s);
  take_row(*this, s);
}

}  // namespace tessaline::live::gui
