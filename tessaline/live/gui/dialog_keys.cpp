// Each box's keys. A box function gets the box inside the App's `dialog`: an App call that closes
// or replaces the box leaves the reference dangling, so such a call is its last use of it.
#include <algorithm>
#include <string>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/gui/input_map.hpp"
#include "tessaline/live/gui/keys.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::live::gui {
namespace {

void act(Gui& gui, ActionKind kind) { gui.app->run_action(Action{.kind = kind}); }

bool typed(const Key& key, char32_t c) { return key.kind == KeyKind::Char && key.c == c; }

// The letter jump's keys: ASCII letters and digits, and any character past ASCII (the App folds
// Unicode letters itself).
bool letter_or_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 0x7F;
}

}  // namespace

// The movement keys only reassign `selected`; Enter and Space hand over to the App and return at
// once, as the box may be gone afterwards.
void list_key(Gui& gui, ListBox& box, const Key& key, std::uint8_t) {
  const bool help = box.purpose == ListPurpose::Help;
  switch (key.kind) {
    case KeyKind::Up: box.selected = list_move(box.items, box.selected, -1); return;
    case KeyKind::Down: box.selected = list_move(box.items, box.selected, 1); return;
    case KeyKind::PageUp: box.selected = list_move(box.items, box.selected, -10); return;
    case KeyKind::PageDown: box.selected = list_move(box.items, box.selected, 10); return;
    case KeyKind::Home: box.selected = list_home(box.items, box.selected); return;
    case KeyKind::End: box.selected = list_end(box.items, box.selected); return;
    case KeyKind::Enter: return gui.app->confirm_dialog();
    case KeyKind::Escape: return act(gui, ActionKind::Cancel);
    case KeyKind::Char:
      if (key.c == U' ') return gui.app->confirm_dialog();
      // Help has no letter jump: `a` runs the About action and other characters stop here.
      if (help) {
        if (key.c == U'a') act(gui, ActionKind::About);
        return;
      }
      if (letter_or_digit(key.c)) gui.app->preset_by_letter(key.c);
      return;
    default: return;
  }
}

// Works in two modes: while `replace` is not empty, only Enter and Escape count and the text
// cannot be edited; otherwise the keys edit `text` at `cursor`.
void save_preset_key(Gui& gui, TextBox& box, const Key& key, std::uint8_t) {
  if (!box.replace.empty()) {
    // The overwrite question.
    if (key.kind == KeyKind::Enter) return gui.app->confirm_dialog();
    if (key.kind == KeyKind::Escape) return act(gui, ActionKind::Cancel);
    return;
  }
  // The cursor counts code points, not bytes, so the length is counted the same way, and `byte_at`
  // turns a position into a byte offset before the string is touched. The clamp covers a text that
  // has become shorter than the cursor.
  const std::size_t length = text::code_points(box.text).size();
  box.cursor = std::min(box.cursor, length);
  switch (key.kind) {
    case KeyKind::Char: {
      if (control_character(key.c)) return;
      std::string typed_text;
      text::append_utf8(typed_text, key.c);
      box.text.insert(byte_at(box.text, box.cursor), typed_text);
      ++box.cursor;
      return;
    }
    case KeyKind::Backspace:
      if (box.cursor == 0) return;
      --box.cursor;
      // The cursor has already stepped back, so the range is the character it now stands before.
      // In "né" with the cursor at 2, it moves to 1 and bytes 1 up to 3 go, both bytes of the é.
      box.text.erase(byte_at(box.text, box.cursor), byte_at(box.text, box.cursor + 1) - byte_at(box.text, box.cursor));
      return;
    case KeyKind::Delete:
      if (box.cursor >= length) return;
      box.text.erase(byte_at(box.text, box.cursor), byte_at(box.text, box.cursor + 1) - byte_at(box.text, box.cursor));
      return;
    case KeyKind::Left: box.cursor = box.cursor > 0 ? box.cursor - 1 : 0; return;
    case KeyKind::Right: box.cursor = std::min(box.cursor + 1, length); return;
    case KeyKind::Home: box.cursor = 0; return;
    case KeyKind::End: box.cursor = length; return;
    case KeyKind::Enter: return gui.app->confirm_dialog();
    case KeyKind::Escape: return act(gui, ActionKind::Cancel);
    default: return;
  }
}

// Up and Down walk rows 0 to 6: 0 toggles the layer, 1 to 4 are stepped sideways, 5 and 6 form one
// grid of two rows by eight columns. The numbers passed to `layer_edit` are not all box rows: both
// grid rows send 5, and 6 is what Escape sends.
void slot_key(Gui& gui, LayerBox& box, const Key& key, std::uint8_t) {
  App& app = *gui.app;
  const auto edit = [&](std::uint8_t row, int amount) { app.layer_edit(row, static_cast<std::int8_t>(amount)); };
  const auto enter = [&](bool space) {
    switch (box.row) {
      case 0: return app.toggle_layer(box.slot);
      case 4: return edit(4, 0);
      case 5:
      // The grid cell becomes one index, 0 to 15: row 6, column 3 gives 8 + 3 = 11.
      case 6: return edit(5, static_cast<int>((box.row - 5) * 8 + box.column));
      default:
        // On rows 1 to 3 Enter makes the same call as Escape, while Space does nothing.
        if (!space) edit(6, 0);
        return;
    }
  };
  const auto sideways = [&](int d) {
    switch (box.row) {
      case 0: return app.toggle_layer(box.slot);
      case 1:
      case 2:
      case 3:
      case 4: return edit(static_cast<std::uint8_t>(box.row), d);
      default:
        // Computed as int so that Left at column 0 gives -1 and is limited to 0; an unsigned
        // column would wrap round.
        box.column = static_cast<std::size_t>(std::clamp(static_cast<int>(box.column) + d, 0, 7));
        return;
    }
  };
  switch (key.kind) {
    case KeyKind::Up: box.row = box.row > 0 ? box.row - 1 : 0; return;
    case KeyKind::Down: box.row = std::min<std::size_t>(box.row + 1, 6); return;
    case KeyKind::Left: return sideways(-1);
    case KeyKind::Right: return sideways(1);
    case KeyKind::Enter: return enter(false);
    case KeyKind::Escape: return edit(6, 0);
    case KeyKind::Char:
      if (key.c == U' ') return enter(true);
      if (key.c >= U'1' && key.c <= U'4') {
        // Keys 1 to 4 become slots 0 to 3; row and column stay where they were.
        box.slot = static_cast<std::size_t>(key.c - U'1');
        return;
      }
      if (key.c == U'l') return app.toggle_layer(box.slot);
      if (key.c == U'k' || key.c == U'q') return edit(6, 0);
      return;
    default: return;
  }
}

void curve_editor_key(Gui& gui, CurveBox& box, const Key& key, std::uint8_t modifiers) {
  App& app = *gui.app;
  if (!tessaline_core::params::takes_curve(box.name)) return;
  switch (key.kind) {
    case KeyKind::Enter: return app.confirm_dialog();
    case KeyKind::Escape: return app.cancel_curve();
    case KeyKind::Left: box.bar = box.bar > 0 ? box.bar - 1 : 0; return;
    case KeyKind::Right: box.bar = std::min<std::size_t>(box.bar + 1, 7); return;
    case KeyKind::Up:
    case KeyKind::Down: {
      // Name and bar are copied so that the App call at the end does not depend on references into
      // the box.
      const std::string name = box.name;
      const std::size_t bar = std::min<std::size_t>(box.bar, 7);
      const CurveScale s = curve_scale(knob_spec(name));
      const bool fine = (modifiers & kShift) != 0 || app.fine;
      // With a scale step of 0.01, Up adds 0.05 and a fine Down subtracts 0.01.
      const double step = (fine ? 1.0 : 5.0) * s.step * (key.kind == KeyKind::Up ? 1.0 : -1.0);
      const double offset = app.params.curve(name).value_or(tessaline_core::params::Bars{})[bar];
      return app.set_curve_bar(name, bar, offset + step);
    }
    case KeyKind::Backspace:
    case KeyKind::Delete: return act(gui, ActionKind::FlatCurve);
    case KeyKind::Char:
      if (key.c == U'f') act(gui, ActionKind::FlatCurve);
      return;
    default: return;
  }
}

void about_key(Gui& gui, AboutBox&, const Key& key, std::uint8_t) {
  if (key.kind == KeyKind::Enter || key.kind == KeyKind::Escape) act(gui, ActionKind::Cancel);
}

// Enter and Escape end the comparison alike, through `end_compare` and not the Cancel action that
// `about_key` sends.
void compare_key(Gui& gui, CompareBox&, const Key& key, std::uint8_t) {
  if (key.kind == KeyKind::Enter || key.kind == KeyKind::Escape) return gui.app->end_compare();
  if (key.kind == KeyKind::Tab) return act(gui, ActionKind::CompareSwitch);
  if (typed(key, U' ')) act(gui, ActionKind::PlayStop);
}

void question_key(Gui& gui, QuestionBox&, const Key& key, std::uint8_t) {
  if (key.kind == KeyKind::Enter) return gui.app->confirm_dialog();
  if (key.kind == KeyKind::Escape) act(gui, ActionKind::Cancel);
}

// Enter makes (choosing only); Esc cancels while choosing and closes in the other stages.
void video_box_key(Gui& gui, VideoBox&, const Key& key, std::uint8_t) {
  // The box's stage is not looked at here: Enter sends Ok in all of them.
  if (key.kind == KeyKind::Enter) act(gui, ActionKind::Ok);
  if (key.kind == KeyKind::Escape) act(gui, ActionKind::Cancel);
}

// Enter is not handled here; Escape is the one key that sends Cancel for a notice.
void notice_key(Gui& gui, NoticeBox&, const Key& key, std::uint8_t) {
  if (key.kind == KeyKind::Escape) act(gui, ActionKind::Cancel);
}

}  // namespace tessaline::live::gui
