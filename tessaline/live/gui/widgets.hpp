#pragma once
// The window's own widgets: flat buttons painted into a rectangle, choice fields, the compact
// slider, the check box, the dialogs' stock buttons and hints, and text measured and placed.
// Each draws into the current ImGui window (its id stack, painter, clip rectangle and disabled
// state: a widget inside BeginDisabled takes no input and is dimmed) and says what the user did
// in this frame; none keeps anything between frames but the toolkit's own hover and press state.
// Coordinates are points of the canvas; a rectangle spanning nothing takes no input.
#include <cstddef>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/palette.hpp"
#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

// Where a text's anchor point lies: the middle of its left edge, its centre, the middle of its
// right edge.
enum class Anchor : std::uint8_t { LeftCentre, Centre, RightCentre };

// What a widget's rectangle sensed in this frame (clicks of the primary button, hover, held).
struct Sense {
  bool hovered = false;
  bool held = false;
  bool clicked = false;
};
// Senses clicks on the part of `rect` inside the current clip rectangle, as the toolkit's item
// `id`; nothing when that part spans nothing or the region is disabled.
Sense sense(ImGuiID id, const Rect& rect);

// A colour for the painter, dimmed like the toolkit's own inside a disabled region.
ImU32 paint(Colour colour);
// One line of text placed by its anchor.
void text_at(ImDrawList* painter, float x, float y, Anchor anchor, std::string_view text, const Font& font,
             Colour colour);

// A flat button: the fill lighter while hovered (+22) and held (+44), the text centred in
// proportional 13. Clicked in this frame.
bool button(std::string_view id, const Rect& rect, std::string_view text, Colour fill, Colour text_colour);
bool button(std::string_view id, std::size_t index, const Rect& rect, std::string_view text, Colour fill,
            Colour text_colour);
// The same with a hover text.
bool tip_button(std::string_view id, const Rect& rect, std::string_view text, Colour fill, Colour text_colour,
                std::string_view hover);
// A choice field showing `shown` (cut at its edge, whole on hover when cut) with a small
// downward triangle. Clicked in this frame: the caller opens the list.
bool chooser(std::string_view id, const Rect& rect, std::string_view shown, Colour text_colour);
bool chooser(std::string_view id, std::size_t index, const Rect& rect, std::string_view shown, Colour text_colour);
// A label, a track and the value text in one row. The value under the pointer (within lowest
// and highest) while the track is pressed or dragged; none otherwise, and never when disabled
// or when the track or the range spans nothing.
std::optional<double> small_slider(std::string_view id, const Rect& rect, std::string_view label, double value,
                                   double lowest, double highest, std::string_view value_text, bool enabled);
// A dialog's button: the toolkit's own, text 13, at least (text + 26) x 26, in the layout.
// Clicked in this frame (ImGui's item queries tell the rest).
bool act(std::string_view text, Colour fill);
// A dim label at 12.5 in the layout, wrapping.
void hint(std::string_view text);
// A check box with its text, (text + 20) x 20 in the layout. Clicked: the caller flips it.
bool tick(bool ticked, std::string_view text);
// The check box itself into a 14 x 14 rectangle.
void tick_mark(ImDrawList* painter, const Rect& rect, bool ticked, bool hovered);
// Text at the rectangle's left edge and middle, clipped to it.
void words_in(const Rect& rect, std::string_view text, const Font& font, Colour colour);
// One-line widths in points.
float text_width(std::string_view text, const Font& font);
float width(std::string_view text, Font font);
// The height kept for a three-line description.
float about_height();
// The program icon's texture in the current context, made on first use (blank when its picture
// does not decode).
ImTextureID icon();

// The program icon's PNG bytes as carried inside the program.
std::basic_string_view<unsigned char> icon_png();

}  // namespace tessaline::live::gui
