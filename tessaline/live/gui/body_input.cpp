/*
 * Wraps the state of ImGui's current window and pointer in small helpers that keep nothing
 * themselves. The ids build on the window's id stack, so the same text gives another id in another
 * window.
 */
#include "tessaline/live/gui/body_input.hpp"

#include <imgui_internal.h>

namespace tessaline::live::gui {

bool region_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

ImGuiID id_of(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

ImGuiID id_of(std::string_view text, std::size_t index) {
  // Widened to 64 bits so that the hashed bytes have one size on every platform. The text's id is
  // the seed, which keeps equal indices under different texts apart.
  const auto i = static_cast<std::uint64_t>(index);
  return ImHashData(&i, sizeof i, id_of(text));
}

bool pointer_known() { return ImGui::IsMousePosValid(); }
ImVec2 pointer() { return ImGui::GetIO().MousePos; }

bool pointer_in(const Rect& rect) {
  const ImVec2 at = pointer();
  return pointer_known() && at.x >= rect.left && at.x <= rect.right && at.y >= rect.top && at.y <= rect.bottom;
}

bool fine_modifiers() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyShift || io.KeyCtrl || io.KeyAlt;
}

void hover_text(bool shown, std::string_view text) {
  if (shown) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void text_in(ImDrawList* painter, const Rect& clip, float x, float y, Anchor anchor, std::string_view text,
             const Font& font, Colour colour) {
  painter->PushClipRect({clip.left, clip.top}, {clip.right, clip.bottom}, true);
  text_at(painter, x, y, anchor, text, font, colour);
  painter->PopClipRect();
}

}  // namespace tessaline::live::gui
