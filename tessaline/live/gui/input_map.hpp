#pragma once
// The frame loop's rules for input, as pure functions: the scale, the key values, wheel steps
// and what a paste puts into a text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

// Pixels per point that fit the design canvas into w x h pixels along the tighter side, within
// 0.4 and 4; the canvas is 938 points high when short (no file row), else 992.
float target_scale(float pixel_width, float pixel_height, bool short_canvas);
// The scale kept after a frame: the target once it moved more than 0.002 from the current one.
float next_scale(float current, float target);

// Below U+0020, or U+007F to U+009F.
bool control_character(char32_t c);
// What a pressed key gives Gui::key, or none (letters and Space come as text). While the keys
// flag is set Enter gives nothing: a focused button of the open box takes it.
std::optional<Key> key_value(const KeyEvent& event, bool keys_flag);
// The wheel's amount of one event: points at 50 a step, lines and pages one each.
double wheel_amount(const WheelTurned& wheel);
// A frame's summed wheel amount as whole steps: rounded (halves away from zero, saturating), and a
// small turn at least one step its way.
std::int32_t wheel_steps_of(double sum);

// The keys flag: a widget holds the focus while a box other than the video box is open.
bool keys_flag_of(const std::optional<Dialog>& dialog, bool widget_focused);

// One frame's events for the keys, in order: keys pressed and typed characters to `key` as key
// values with their modifiers, pastes to `paste`. Gives the frame's summed wheel amount.
double dispatch_input(std::span<const InputEvent> events, std::uint8_t modifiers, bool keys_flag,
                      const std::function<void(const Key&, std::uint8_t)>& key,
                      const std::function<void(std::string_view)>& paste);

// A paste into `text` at `cursor` (counted in characters): the pasted text trimmed of white space
// at both ends, control characters left out, inserted as one piece; the cursor moves past it.
// A cursor past the end counts as the end.
void insert_paste(std::string& text, std::size_t& cursor, std::string_view pasted);

}  // namespace tessaline::live::gui
