#pragma once
// The bottom row's plain parts: where its five columns stand, and the texts of the Record and
// Files buttons. Any thread; the texts allocate.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

// Five columns of (W − 32) / 5, 8 apart; a panel of `span` columns from `column`, full height.
Rect column_rect(const Rect& row, int column, int span);

// The Record button by the recorder's state (0 idle, 1 armed, 2 recording) and the frames
// recorded at `rate`: "● Record", "● ARMED: play", "● REC 1:05.3 (stop)".
std::string record_text(std::uint8_t state, std::uint64_t frames, double rate);
// The text the Record button's width is measured from, so it keeps its size as the time runs.
inline constexpr const char* kRecordWidest = "● REC 60:00.0 (stop)";
// "m:ss.s" of `seconds`, rounded to a tenth first so that 59.96 reads "1:00.0", not "0:60.0".
std::string take_time(double seconds);
// "Files: {level}, {ending}…": the file level's name and "ring out" or "fade out".
std::string files_text(const tessaline_core::loudness::FileLevel& level, bool ring_out);

// The equaliser's readout of a band: "{frequency}  {value} dB", the frequency in Hz below 1000
// and in kHz from there ("1 kHz"), the value signed with one decimal ("-2.5", "+3.0").
std::string eq_readout(double hz, double db);
// "Not heard: the layers play in slot C's room" when two slots or more sound and the room is
// another slot's than the one edited; none otherwise.
std::optional<std::string> not_heard(std::size_t slots_on, std::size_t room_slot, std::size_t editing);

}  // namespace tessaline::live::gui
