// The titled box the main screen's panels are drawn in.
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/widgets.hpp"

namespace tessaline::live::gui {

namespace {

// Each channel times 0.7, rounded half up, in whole numbers so that 255 gives 179.
std::uint8_t dimmed(std::uint8_t c) { return static_cast<std::uint8_t>((c * 7 + 5) / 10); }

}  // namespace

void frame(const Rect& rect, std::string_view title, std::optional<Colour> accent) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 lo(rect.left, rect.top), hi(rect.right, rect.bottom);
  painter->AddRectFilled(lo, hi, paint(palette::box), 5.0f);
  const Colour outline = accent ? box_outline(*accent) : palette::line;
  painter->AddRect(lo, hi, paint(outline), 5.0f, ImDrawFlags_None, 1.0f);
  text_at(painter, rect.left + 10.0f, rect.top + 12.0f, Anchor::LeftCentre, title, strong(13.0f),
          accent ? *accent : palette::text);
}

Colour box_outline(Colour accent) { return {dimmed(accent.r), dimmed(accent.g), dimmed(accent.b), dimmed(accent.a)}; }

}  // namespace tessaline::live::gui
