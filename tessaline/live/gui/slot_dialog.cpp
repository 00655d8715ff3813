// The slot dialog: one slot's part in the mix (on, level, octave, delay, MIDI channels), every
// change heard at once.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/slots.hpp"

namespace tessaline::live::gui {
namespace {

constexpr std::uint16_t kAll = kAllChannels;

// Rows 0 to 3 are on/off, level, octave and delay; 4 is all channels, 5 one channel with its index
// 0 to 15 as the amount, and 6 closes. The body, the keys and the backdrop share these numbers.
Action edit(std::uint8_t row, int amount) {
  return Action{.kind = ActionKind::EditLayer, .byte = row, .value = static_cast<std::int8_t>(amount)};
}

// A label cell, then the middle column's start.
void row_label(std::string_view text, float column) {
  words(text, proportional(13.5f), palette::text);
  ImGui::SameLine(column);
}

void note(std::string_view text, float column) {
  ImGui::SameLine(column);
  words(text, proportional(13.0f), palette::dim);
}

// "−", the value in a box of 70 x 18, "+".
void value_cell(std::uint8_t row, std::string_view value, Answer& out) {
  // Three rows draw buttons with the same labels, so the row number keeps their ImGui ids apart.
  ImGui::PushID(row);
  if (button_of("−", palette::field)) out.action = edit(row, -1);
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the cell in the layout so the plus button lands to its right; the text is then
  // painted into the middle 18 of its 26 height.
  ImGui::Dummy(ImVec2(70.0f, 26.0f));
  words_in({at.x, at.y + 4.0f, at.x + 70.0f, at.y + 22.0f}, value, proportional(13.0f), palette::text);
  if (text_probe()) text_probe()->emplace_back(value);
  ImGui::SameLine();
  if (button_of("+", palette::field)) out.action = edit(row, 1);
  ImGui::PopID();
}

}  // namespace

std::string box_title(const App& app, const LayerBox& box) {
  const std::size_t s = std::min(box.slot, kSlotCount - 1);
  // The current slot's name comes from the sound being edited, the others' from what their slot
  // stores. Slot index 1 gives a title beginning "Slot B: ".
  const std::string& name = s == app.layers().current() ? app.sound().preset_name() : app.layers().slot(s).preset_name;
  return fmt::format("Slot {}: {}", static_cast<char>('A' + s), name);
}

std::optional<PopUp::Look> box_look(const App&, const LayerBox&) { return PopUp::Look{}; }

// Reads the app and reports a click through `out`; nothing is changed here. If two controls
// answered in one frame, the later would win.
void box_body(Gui& gui, const LayerBox& box, Answer& out) {
  const App& app = *gui.app;
  body_width(600.0f);
  const std::size_t slot = std::min(box.slot, kSlotCount - 1);
  const LayerSettings& s = app.layers().settings(slot);
  const bool on = app.layers().used(slot);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16.0f, 10.0f));
  // The grid's columns: labels, controls, notes.
  constexpr float kMiddle = 16.0f + 110.0f;
  // Labels start at the left, controls at 126 and notes at 376.
  constexpr float kRight = kMiddle + 250.0f;
  row_label("Sounds", kMiddle);
  if (tick(on, on ? "On" : "Off")) out.action = edit(0, 0);
  note("What is on is what you hear; two or more on are layers.", kRight);

  row_label("Level", kMiddle);
  value_cell(1, fmt::format("{:+.0f} dB", s.level), out);
  note("Its level in the mix.", kRight);
  row_label("Octave", kMiddle);
  value_cell(2, fmt::format("{:+d}", static_cast<int>(s.octave)), out);
  note("Its notes moved up or down by octaves.", kRight);
  row_label("Delay", kMiddle);
  value_cell(3, fmt::format("{:.0f} ms", s.delay), out);
  note("It plays everything this much later.", kRight);

  const bool all = s.channels == kAll;
  row_label("MIDI channels", kMiddle);
  if (tick(all, "All")) out.action = edit(4, 0);
  note("Or tick the channels it listens to, pedals too.", kRight);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 10.0f));
  for (int line = 0; line < 2; ++line) {
    // kMiddle already counts the 16 at the left edge, which is taken off again because this adds
    // to the cursor's own position.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kMiddle - 16.0f);
    for (int k = 0; k < 8; ++k) {
      const int c = line * 8 + k;
      if (k > 0) ImGui::SameLine();
      // While all channels are on, the single boxes show empty and All alone is ticked. The shift
      // binds before the mask, so this reads bit c.
      const bool ticked = !all && (s.channels >> c & 1u) != 0;
      if (tick(ticked, fmt::format("{:<2}", c + 1))) out.action = edit(5, c);
    }
  }
  // Takes off both spacings pushed above, the grid's and the channel boxes'; the count must match
  // the pushes.
  ImGui::PopStyleVar(2);
  space(6.0f);
  if (button_of("Close", palette::field)) out.action = edit(6, 0);
  ImGui::SameLine();
  hint_of("Every change is heard at once · 1 to 4: another slot · Esc: close");
}

// Unlike the body, the keys change the app directly. Here box.row counts what the highlight can
// stand on: 5 and 6 are the two lines of eight channels, so row 6 is not the close command that
// edit row 6 is.
void box_keys(Gui& gui, LayerBox& box, const Key& key, std::uint8_t) {
  App& app = *gui.app;
  const auto change = [&](std::uint8_t row, int amount) { app.layer_edit(row, static_cast<std::int8_t>(amount)); };
  const auto enter = [&](bool space) {
    switch (box.row) {
      case 0: return app.toggle_layer(box.slot);
      case 4: return change(4, 0);
      case 5:
      case 6: return change(5, static_cast<int>((box.row - 5) * 8 + box.column));
      default:
        // On level, octave and delay Enter closes the dialog, while Space does nothing.
        if (!space) change(6, 0);
        return;
    }
  };
  const auto sideways = [&](int d) {
    switch (box.row) {
      case 0: return app.toggle_layer(box.slot);
      case 1:
      case 2:
      case 3:
      case 4: return change(static_cast<std::uint8_t>(box.row), d);
      default:
        // The sum is made in int so that a step left from column 0 gives -1 and is clamped back to
        // 0; the highlight stops at the ends and does not pass to the other line.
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
    case KeyKind::Escape: return change(6, 0);
    case KeyKind::Char:
      if (key.c == U' ') return enter(true);
      if (key.c >= U'1' && key.c <= U'4') {
        // The row and column stay, so the same setting can be compared from slot to slot.
        box.slot = static_cast<std::size_t>(key.c - U'1');
        return;
      }
      if (key.c == U'l') return app.toggle_layer(box.slot);
      if (key.c == U'k' || key.c == U'q') return change(6, 0);
      return;
    default: return;
  }
}

// A click outside closes it, as its Close row does.
void box_backdrop(const LayerBox&, Answer& answer) { answer.action = edit(6, 0); }

}  // namespace tessaline::live::gui
