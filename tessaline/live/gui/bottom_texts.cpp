/*
 * Plain arithmetic and formatting for the bottom row: nothing here draws or keeps state, and each
 * result follows from its arguments. The recording text gets its time from take_time.
 */
#include "tessaline/live/gui/bottom_texts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline/live/slots.hpp"

namespace tessaline::live::gui {

Rect column_rect(const Rect& row, int column, int span) {
  // The 32 is the four gaps of 8. A row 1032 wide has columns of 200: column 2 starts 416 from the
  // left, and two columns with their gap are 408 wide.
  const float cw = (row.width() - 32.0f) / 5.0f;
  const float x = row.left + static_cast<float>(column) * (cw + 8.0f);
  return {x, row.top, x + static_cast<float>(span) * cw + static_cast<float>(span - 1) * 8.0f, row.bottom};
}

std::string take_time(double seconds) {
  // Written as a negation so that NaN counts as 0 too. The cap of 1e15 below keeps the tenths
  // within what llround can return.
  if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 0;
  const auto tenths = static_cast<std::uint64_t>(std::llround(std::min(seconds, 1e15) * 10.0));
  return fmt::format("{}:{:02}.{}", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string record_text(std::uint8_t state, std::uint64_t frames, double rate) {
  if (state == 1) return "● ARMED: play";
  if (state != 2) return "● Record";
  const double t = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
  return fmt::format("● REC {} (stop)", take_time(t));
}

std::string files_text(const tessaline_core::loudness::FileLevel& level, bool ring_out) {
  return fmt::format("Files: {}, {}…", level.name(), ring_out ? "ring out" : "fade out");
}

std::string eq_readout(double hz, double db) {
  using tessaline_core::util::num_text;
  const std::string f = hz < 1000 ? num_text(hz) + " Hz" : num_text(hz / 1000) + " kHz";
  return fmt::format("{}  {:+.1f} dB", f, db == 0 ? 0.0 : db);  // never "-0.0"
}

std::optional<std::string> not_heard(std::size_t slots_on, std::size_t room_slot, std::size_t editing) {
  if (slots_on < 2 || room_slot == editing) return std::nullopt;
  return "Not heard: the layers play in slot " + slot_letter(room_slot) + "'s room";
}

}  // namespace tessaline::live::gui
