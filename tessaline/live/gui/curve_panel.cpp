// The velocity curve panel of the bottom row: the curve of the keyboard in use drawn in a box
// with handles to drag, the shape and its settings beside it, the last note played, Reset and
// the All notes switch. It edits a copy of the App's curve and hands it back when it changed.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/curve_handles.hpp"
#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::gui {

namespace {

constexpr Colour kCurveBox{24, 27, 34};
constexpr Colour kInnerHandle{255, 220, 70};
constexpr Colour kBlack{0, 0, 0};

constexpr const char* kAllNotesHint =
    "All notes: the curve shapes every note, not only this keyboard's: the screen's keys, files as they "
    "play and as Render to audio and Make video write them, and the companion composing program's notes. Off: "
    "this keyboard's only.";

// Maps velocities 1..127 onto the square, with y reversed because screen y grows downwards;
// `output_at` undoes `y`. With left 10 and side 126, input 64 lands at x 73.
struct CurveBox {
  float left = 0, bottom = 0, side = 0;
  float x(double input) const { return left + static_cast<float>((input - 1) / 126.0) * side; }
  float y(double output) const { return bottom - static_cast<float>((output - 1) / 126.0) * side; }
};

struct LastNote {
  std::uint8_t input = 0;
  std::uint8_t output = 0;
};

// The last note that went through the curve, as the player noted it; none before the first.
std::optional<LastNote> last_note(const App& app) {
  if (!app.player()) return std::nullopt;
  // One atomic word carries both velocities, so a single relaxed load cannot pair one note's input
  // with another's output. Bits 8 to 15 hold the input, the low byte the output, and anything
  // above them marks that a note was noted: 0x14050 reads as 64 in, 80 out.
  const std::uint32_t last = app.player()->touch()->last.load(std::memory_order_relaxed);
  if ((last >> 16) == 0) return std::nullopt;
  return LastNote{static_cast<std::uint8_t>(last >> 8), static_cast<std::uint8_t>(last)};
}

void keyboard_name(const App& app, ImDrawList* dl, const Rect& r) {
  const player::MidiConnection* in = app.midi_ports().input();
  // Held in a local because `keyboard_text` receives only a view of it.
  const std::string input = in ? in->name() : std::string();
  const std::string text = keyboard_text(!app.session().capabilities().midi_ports,
                                         in ? std::optional<std::string_view>(input) : std::nullopt);
  const Rect clip{r.left + 124, r.top + 4, r.right - 8, r.top + 20};
  text_in(dl, clip, r.right - 8, r.top + 12, Anchor::RightCentre, text, proportional(12.0f), palette::dim);
  // The full text is offered as a hover only when the clip cuts it off.
  hover_text(text_width(text, proportional(12.0f)) > clip.width() && pointer_in(clip), text);
}

void draw_box(ImDrawList* dl, const CurveBox& box, const touch::Touch& t) {
  const ImVec2 tl{box.left, box.bottom - box.side};
  const ImVec2 br{box.left + box.side, box.bottom};
  dl->AddRectFilled(tl, br, kCurveBox.im(), 2.0f);
  dl->AddRect(tl, br, palette::line.im(), 2.0f, 0, 1.0f);
  dl->AddLine({tl.x, br.y}, {br.x, tl.y}, palette::line.im(), 1.0f);
  std::array<ImVec2, 64> points;
  for (std::size_t j = 0; j < points.size(); ++j) {
    // The 64 samples at odd velocities reach both ends: j = 0 gives 1 and j = 63 gives 127.
    const auto input = static_cast<std::uint8_t>(1 + 2 * j);
    points[j] = {box.x(input), box.y(t.velocity(input))};
  }
  dl->AddPolyline(points.data(), static_cast<int>(points.size()), palette::gold.im(), 0, 2.0f);
}

// The handles; a drag changes `t` (handles after it already see the change). True when one did.
bool handles(ImDrawList* dl, const CurveBox& box, touch::Touch& t) {
  bool changed = false;
  // Fixed starts at handle 1, so the softest handle is neither drawn nor draggable.
  for (int k = t.shape == touch::Shape::Fixed ? 1 : 0; k <= kLoudestHandle; ++k) {
    const std::uint8_t input = handle_input(k);
    // Handles are spaced by exact eighths while the height is read at the rounded velocity: handle
    // 1 stands at 16.75 and reads the curve at 17.
    const float hx = box.left + static_cast<float>(k) / 8.0f * box.side;
    const float hy = box.y(t.velocity(input));
    // The id depends on the handle's number and not on its place, so a held handle keeps its
    // identity while its rectangle moves with the drag.
    const Sense s = sense(id_of("handle", static_cast<std::size_t>(k)), {hx - 8, hy - 8, hx + 8, hy + 8});
    hover_text(s.hovered && !s.held,
               k == kSoftestHandle   ? fmt::format("Softest: {}. Drag up or down: the softest note your keyboard sends.", t.softest)
               : k == kLoudestHandle ? fmt::format("Loudest: {}. Drag up or down: the loudest note your keyboard sends.", t.loudest)
                                     : std::string("Drag up or down to draw your own curve (Custom)."));
    // ImGui reports dragging only once the pointer has moved past its threshold, so a plain click
    // on a handle leaves the curve alone.
    if (s.held && pointer_known() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      if (const auto a = output_at(box.bottom, box.side, pointer().y)) {
        t = dragged(t, k, *a);
        changed = true;
      }
    }
    const bool hot = s.hovered || s.held;
    if (k == kSoftestHandle || k == kLoudestHandle) {
      const float h = hot ? 5.625f : 4.5f;
      dl->AddRectFilled({hx - h, hy - h}, {hx + h, hy + h}, (hot ? palette::white : palette::blue).im(), 1.5f);
    } else {
      dl->AddCircleFilled({hx, hy}, hot ? 4.5f : 3.0f, (hot ? palette::white : kInnerHandle).im());
    }
  }
  return changed;
}

// Shape, Amount, Softest and Loudest beside the box. True when a setting changed.
bool settings(App& app, touch::Touch& t, float x, float right, float top) {
  bool changed = false;
  text_at(ImGui::GetWindowDrawList(), x, top + 36, Anchor::LeftCentre, "Shape", proportional(12.5f), palette::text);
  // Pressing this leaves `t` and `changed` alone; the choice of shape goes through the App's
  // action.
  if (chooser("touch shape", {x + 50, top + 26, right, top + 46}, touch::label(t.shape), palette::text)) {
    app.run_action({.kind = ActionKind::VelocityCurves});
  }
  const bool bends = t.shape == touch::Shape::Light || t.shape == touch::Shape::Heavy;
  if (const auto v = small_slider("touch amount", {x, top + 48, right, top + 68}, "Amount", t.amount, 0, 1,
                                  fmt::format("{:.2f}", t.amount), bends)) {
    t.amount = *v;
    changed = true;
  }
  // Rounded and limited before narrowing to a byte: 63.6 becomes 64.
  const auto velocity = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 1.0, 127.0)); };
  if (const auto v = small_slider("touch softest", {x, top + 70, right, top + 90}, "Softest", t.softest, 1, 127,
                                  std::to_string(t.softest), t.shape != touch::Shape::Fixed)) {
    t.softest = std::min(t.loudest, velocity(*v));
    changed = true;
  }
  if (const auto v = small_slider("touch loudest", {x, top + 92, right, top + 112}, "Loudest", t.loudest, 1, 127,
                                  std::to_string(t.loudest), true)) {
    t.loudest = std::max(t.softest, velocity(*v));
    changed = true;
  }
  return changed;
}

void last_note_row(ImDrawList* dl, const std::optional<LastNote>& last, float x, float right, float top) {
  const std::string text =
      last_note_text(last ? std::optional(std::pair{last->input, last->output}) : std::nullopt);
  const Rect row{x, top + 114, right, top + 134};
  text_in(dl, row, x, top + 124, Anchor::LeftCentre, text, proportional(12.0f), last ? palette::blue : palette::dim);
  hover_text(text_width(text, proportional(12.0f)) > row.width() && pointer_in(row), text);
}

// Reset and All notes. True when the curve changed.
bool bottom_line(App& app, ImDrawList* dl, touch::Touch& t, float x, float right, float top) {
  bool changed = false;
  // `resettable` comes first, so with a default curve the button is not even drawn; the switch
  // beside it has a fixed offset and does not move.
  if (resettable(t) && button("touch reset", {x, top + 136, x + 64, top + 156}, "Reset", palette::field, palette::text)) {
    // A fresh Touch would also reset the switch, which `resettable` does not count, so its value
    // is carried over.
    const bool all = t.all_notes;
    t = touch::Touch{};
    t.all_notes = all;
    changed = true;
  }
  // The max keeps the rectangle from getting a negative width when the panel is too narrow.
  const Sense s = sense(id_of("touch all notes"), {x + 72, top + 136, std::max(right, x + 72), top + 156});
  hover_text(s.hovered, kAllNotesHint);
  const Colour ink = s.hovered ? palette::white : palette::text;
  if (t.all_notes) {
    dl->AddRectFilled({x + 73, top + 140}, {x + 85, top + 152}, palette::blue.im(), 2.0f);
    const std::array<ImVec2, 3> mark{ImVec2{x + 75.5f, top + 146}, ImVec2{x + 78, top + 149}, ImVec2{x + 82.5f, top + 143}};
    dl->AddPolyline(mark.data(), 3, kBlack.im(), 0, 2.0f);
  } else {
    dl->AddRect({x + 73, top + 140}, {x + 85, top + 152}, ink.im(), 2.0f, 0, 1.0f);
  }
  text_at(dl, x + 91, top + 146, Anchor::LeftCentre, "All notes", proportional(12.5f), ink);
  if (s.clicked) {
    t.all_notes = !t.all_notes;
    app.status_line().tell(t.all_notes ? "Velocity curve: for all notes." : "Velocity curve: for this keyboard only.");
    changed = true;
  }
  return changed;
}

}  // namespace

// Works on a copy of the App's curve: the box and handles first, then the last note, the settings
// and the bottom line. The editing parts share `t`, so the settings and Reset already see what a
// handle changed, and the App gets the result in one call at the end.
void velocity_curve(Gui& gui, const Rect& r) {
  App& app = *gui.app;
  touch::Touch t = app.sound().touch();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  frame(r, "Velocity Curve", std::nullopt);
  ImGui::PushID("velocity curve");
  keyboard_name(app, dl, r);
  // The height limit leaves 26 above the box and 8 below: a 400 by 180 panel gives min(180, 146) =
  // 146. A panel lower than 34 makes the side negative, hence the checks on `side` below.
  const float side = std::min(0.45f * r.width(), r.height() - 34);
  const CurveBox box{r.left + 10, r.top + 26 + side, side};
  bool changed = false;
  if (side > 0) {
    draw_box(dl, box, t);
    changed = handles(dl, box, t);
  }
  const auto last = last_note(app);
  // Drawn after the handles so that the dot lies on top of them.
  if (last && side > 0) dl->AddCircleFilled({box.x(last->input), box.y(last->output)}, 5.0f, palette::blue.im());
  const float x = r.left + 10 + std::max(side, 0.0f) + 10;
  const float right = r.right - 8;
  // The call stands left of `||` so that it runs even when `changed` is already true; swapped, a
  // drag would make the settings vanish for that frame.
  changed = settings(app, t, x, right, r.top) || changed;
  last_note_row(dl, last, x, right, r.top);
  changed = bottom_line(app, dl, t, x, right, r.top) || changed;
  ImGui::PopID();
  if (changed) app.set_touch(t);
}

}  // namespace tessaline::live::gui
