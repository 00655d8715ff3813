#pragma once
// The velocity curve panel's rules, apart from its drawing: where its nine handles stand and
// what dragging one does to the curve. Plain functions of a Touch, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaline/touch/touch.hpp"

namespace tessaline::live::gui {

// Handle 0 is the softest output (hidden for Fixed), 1 to 7 the drawn curve's inner points, 8
// the loudest output.
inline constexpr int kSoftestHandle = 0;
inline constexpr int kLoudestHandle = 8;

// The input velocity a handle stands at: round(1 + 126 × k / 8).
std::uint8_t handle_input(int handle);
// The output velocity a pointer at `y` asks for in a curve box of side `side` whose bottom is
// at `bottom`, within 1..127; none for a box of no size or a position that is not a number.
std::optional<std::uint8_t> output_at(float bottom, float side, float y);
// `t` with handle `handle` dragged to output `a`: the softest never above the loudest (and the
// other way round), the loudest reaching the top of a drawn curve, an inner handle turning the
// curve Custom from the one drawn before.
touch::Touch dragged(touch::Touch t, int handle, std::uint8_t a);
// The curve differs from the default in its points, amount, softest, loudest or shape; the
// all-notes switch is not looked at.
bool resettable(const touch::Touch& t);
// "Keyboard: {name}": the host's notes inside a host, else the MIDI input's name or "none chosen".
std::string keyboard_text(bool host, std::optional<std::string_view> midi_input);
// "Last note: 64 in, 80 out", or "Play a key to test." before the first note.
std::string last_note_text(std::optional<std::pair<std::uint8_t, std::uint8_t>> last);

}  // namespace tessaline::live::gui
