// The slot dialog: one slot's part in the mix (on, level, octave, delay, MIDI channels), every
// change heard at once.
#include <fmt/format.h>
#include <imgui.h>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/slots.hpp"

namespace tessaline::live::gui {
namespace {

constexpr std::uint16_t kAll = kAllChannels;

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
void value_cell(std::uint8_t row, std::string_view value, Outcome& out) {
  ImGui::PushID(row);
  if (button_of("−", palette::field)) out.action = edit(row, -1);
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(70.0f, 26.0f));
  words_in({at.x, at.y + 4.0f, at.x + 70.0f, at.y + 22.0f}, value, proportional(13.0f), palette::text);
  if (text_probe()) text_probe()->emplace_back(value);
  ImGui::SameLine();
  if (button_of("+", palette::field)) out.action = edit(row, 1);
  ImGui::PopID();
}

}  // namespace

void slot_body(const App& app, const LayerBox& box, Outcome& out) {
  body_width(600.0f);
  const std::size_t slot = std::min(box.slot, kSlotCount - 1);
  const LayerSettings& s = app.layer_settings[slot];
  const bool on = app.slot_used[slot];
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16.0f, 10.0f));
  // The grid's columns: labels, controls, notes.
  constexpr float kMiddle = 16.0f + 110.0f;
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
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kMiddle - 16.0f);
    for (int k = 0; k < 8; ++k) {
      const int c = line * 8 + k;
      if (k > 0) ImGui::SameLine();
      const bool ticked = !all && (s.channels >> c & 1u) != 0;
      if (tick(ticked, fmt::format("{:<2}", c + 1))) out.action = edit(5, c);
    }
  }
  ImGui::PopStyleVar(2);
  space(6.0f);
  if (button_of("Close", palette::field)) out.action = edit(6, 0);
  ImGui::SameLine();
  hint_of("Every change is heard at once · 1 to 4: another slot · Esc: close");
}

}  // namespace tessaline::live::gui
