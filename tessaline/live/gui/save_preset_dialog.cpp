// The Save preset box: the name typed, and the question before replacing a preset of that name.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/input_map.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live::gui {

// The shift that keeps the caret 2 points short of the right edge: with 546 inside, a caret at 600
// scrolls by 56, and one at 100 not at all.
double name_scroll(double caret_x, double inner) { return std::max(0.0, caret_x - inner + 2.0); }

namespace {

constexpr Colour kOutline{60, 140, 240};

// The name field, painted by hand: no clicks, a caret that does not blink, the name scrolled so
// that the caret stays inside.
void name_field(const TextBox& box) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Only reserves the room in the layout; the rest is painted straight into the draw list at the
  // position taken before it.
  ImGui::Dummy(ImVec2(556.0f, 30.0f));
  const Rect r{at.x, at.y, at.x + 556.0f, at.y + 30.0f};
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(palette::selected_switch), 3.0f);
  painter->AddRect(ImVec2(r.left - 1.0f, r.top - 1.0f), ImVec2(r.right + 1.0f, r.bottom + 1.0f), paint(kOutline), 3.0f,
                   ImDrawFlags_None, 1.5f);
  const float x0 = r.left + 6.0f;
  const float x1 = r.right - 4.0f;
  const Font font = proportional(14.0f);
  // The cursor counts code points while the string is cut in bytes, so each use of it on the text
  // goes through byte_at.
  const std::string_view before = std::string_view(box.text).substr(0, byte_at(box.text, box.cursor));
  const float w = text_width(before, font);
  const auto s = static_cast<float>(name_scroll(w, x1 - x0));
  const ImVec2 clip_lo = painter->GetClipRectMin();
  const ImVec2 clip_hi = painter->GetClipRectMax();
  // Intersected by hand with the clip in force, because the `false` makes this rectangle replace
  // it. Otherwise a name scrolled with the pop-up could paint outside the visible area.
  painter->PushClipRect(ImVec2(std::max(x0, clip_lo.x), std::max(r.top, clip_lo.y)),
                        ImVec2(std::min(x1, clip_hi.x), std::min(r.bottom, clip_hi.y)), false);
  text_at(painter, x0 - s, r.centre_y(), Anchor::LeftCentre, box.text, font, palette::text);
  painter->PopClipRect();
  const float cx = x0 + w - s + 0.5f;
  painter->AddLine(ImVec2(cx, r.top + 4.0f), ImVec2(cx, r.bottom - 4.0f), paint(palette::white), 1.5f);
}

void act(Gui& gui, ActionKind kind) { gui.app->run_action(Action{.kind = kind}); }

}  // namespace

std::string box_title(const App&, const TextBox& box) { return box.title; }

std::optional<PopUp::Look> box_look(const App&, const TextBox&) { return PopUp::Look{.width = 560.0f}; }

void box_body(Gui&, const TextBox& box, Answer& answer) {
  body_width(560.0f);
  // One box serves two stages: while `replace` holds a name, the question stands in place of the
  // field, and box_keys makes the same test.
  if (!box.replace.empty()) {
    words(fmt::format("Overwrite the preset “{}” with the sound you have now?", box.replace), proportional(14.0f),
          palette::text, true);
    space(6.0f);
    confirm_row("Overwrite", "overwrite", answer);
    return;
  }
  name_field(box);
  space(6.0f);
  confirm_row("OK", "OK", answer);
}

void box_keys(Gui& gui, TextBox& box, const Key& key, std::uint8_t) {
  if (!box.replace.empty()) {
    // The overwrite question.
    if (key.kind == KeyKind::Enter) return gui.app->confirm_dialog();
    if (key.kind == KeyKind::Escape) return act(gui, ActionKind::Cancel);
    // Other keys are dropped here, so the name can't change under the question.
    return;
  }
  const std::size_t length = text::code_points(box.text).size();
  // Brings a cursor left past the end back to it before any key uses it as a position.
  box.cursor = std::min(box.cursor, length);
  switch (key.kind) {
    case KeyKind::Char: {
      if (control_character(key.c)) return;
      std::string typed_text;
      text::append_utf8(typed_text, key.c);
      box.text.insert(byte_at(box.text, box.cursor), typed_text);
      // One step for each code point, however many bytes it took: "é" adds two bytes and moves the
      // cursor by 1.
      ++box.cursor;
      return;
    }
    case KeyKind::Backspace:
      if (box.cursor == 0) return;
      --box.cursor;
      // The cursor has already stepped back, so it stands on the code point to remove. In "añb"
      // with the cursor at 2, it goes to 1 and the two bytes of "ñ" are erased.
      box.text.erase(byte_at(box.text, box.cursor), byte_at(box.text, box.cursor + 1) - byte_at(box.text, box.cursor));
      return;
    case KeyKind::Delete:
      if (box.cursor >= length) return;
      box.text.erase(byte_at(box.text, box.cursor), byte_at(box.text, box.cursor + 1) - byte_at(box.text, box.cursor));
      return;
    // The cursor is unsigned, so taking 1 from 0 would wrap to a huge position.
    case KeyKind::Left: box.cursor = box.cursor > 0 ? box.cursor - 1 : 0; return;
    case KeyKind::Right: box.cursor = std::min(box.cursor + 1, length); return;
    case KeyKind::Home: box.cursor = 0; return;
    case KeyKind::End: box.cursor = length; return;
    case KeyKind::Enter: return gui.app->confirm_dialog();
    case KeyKind::Escape: return act(gui, ActionKind::Cancel);
    default: return;
  }
}

// A click outside does nothing here, so it can't discard a name half typed; Cancel or Escape is
// needed.
void box_backdrop(const TextBox&, Answer&) {}

}  // namespace tessaline::live::gui
