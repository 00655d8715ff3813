#pragma once
// The main screen's body controls that the screen's groups and panels share: a slider row, a
// titled panel of them, the bottom row of mixing panels and its velocity curve. Each draws into
// the current ImGui window and applies what the user did at once. GUI thread only.
#include <optional>
#include <span>
#include <string_view>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/palette.hpp"
#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

// The seven sliders that take a curve over the keys.
bool takes_curve(std::string_view name);

// One slider row of parameter `name`: label column `label_width` wide, then the bar (or the
// curve over the keys) and the value.
void knob(Gui& gui, const Rect& row, std::string_view name, float label_width);
// A titled panel of slider rows; "EQ" is drawn as the equaliser and "Reverb & output" adds the
// reverb type under its rows.
void panel(Gui& gui, const Rect& rect, std::string_view title, std::optional<Colour> accent,
           std::span<const std::string_view> names);
// The bottom row's five columns: the list panels (Mics, Reverb & output), the velocity curve,
// EQ and Touch & pedals. `lists`: the row stands under the lists that set the sound (All).
void bottom_row(Gui& gui, const Rect& rect, bool lists);
// The velocity curve of the keyboard, in the bottom row's "Keyboard" place.
void velocity_curve(Gui& gui, const Rect& rect);

}  // namespace tessaline::live::gui
