/*
 * Paints the text, then measures it with the same font to work out its rectangle.
 */
#include "tessaline/live/gui/placed_text.hpp"

namespace tessaline::live::gui {

Rect placed_text(float x, float y, Anchor anchor, std::string_view text, const Font& font, Colour colour) {
  text_at(ImGui::GetWindowDrawList(), x, y, anchor, text, font, colour);
  const float w = text_width(text, font);
  // With x = 100 and a width of 40, the left edge is 100, 80 or 60 by anchor.
  const float left = anchor == Anchor::LeftCentre ? x : anchor == Anchor::Centre ? x - w / 2 : x - w;
  return {left, y - font.size / 2, left + w, y + font.size / 2};
}

}  // namespace tessaline::live::gui
