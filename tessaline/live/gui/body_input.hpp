#pragma once
// The little the body's controls share beyond the widgets: ids with an index, the pointer, the
// wheel's fine modifiers, hover texts and text clipped to a rectangle. GUI thread only.
#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "tessaline/live/gui/widgets.hpp"

namespace tessaline::live::gui {

// The current window takes input (no BeginDisabled around it).
bool region_enabled();
// An id of the current window's id stack with a text, or a text and an index.
ImGuiID id_of(std::string_view text);
ImGuiID id_of(std::string_view text, std::size_t index);
// The pointer's position, and whether ImGui knows it.
bool pointer_known();
ImVec2 pointer();
// The pointer is known and inside `rect` (edges included).
bool pointer_in(const Rect& rect);
// Shift, Ctrl or Alt: the modifiers that make the wheel fine.
bool fine_modifiers();
// Shows `text` as the hover text when `shown`.
void hover_text(bool shown, std::string_view text);
// text_at, clipped to `clip` as well.
void text_in(ImDrawList* painter, const Rect& clip, float x, float y, Anchor anchor, std::string_view text,
             const Font& font, Colour colour);

}  // namespace tessaline::live::gui
