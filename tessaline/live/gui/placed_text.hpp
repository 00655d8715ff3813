#pragma once
// One line of text painted by its anchor (widgets.hpp's text_at), with the rectangle it took:
// the screen's rows go on from the edges of the texts before.
#include <string_view>

#include "tessaline/live/gui/widgets.hpp"

namespace tessaline::live::gui {

Rect placed_text(float x, float y, Anchor anchor, std::string_view text, const Font& font, Colour colour);

}  // namespace tessaline::live::gui
