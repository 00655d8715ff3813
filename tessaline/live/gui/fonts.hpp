#pragma once
// The window's faces: "mono" (JetBrains Mono), "word" (Open Sans) and "strong" (Open Sans
// Semibold), carried inside the program, baked into the toolkit's atlas at the window's scale.
// Dear ImGui 1.86 keeps one baked size per font, so each family is baked at a few sizes and text
// is drawn from the nearest one at or above the size asked for.
#include <cstdint>

#include <imgui.h>

namespace tessaline::live::gui {

enum class Family : std::uint8_t { Proportional, Monospace, Strong };

// A family and a size in points.
struct Font {
  Family family = Family::Proportional;
  float size = 13.0f;
};

inline constexpr Font proportional(float size) { return {Family::Proportional, size}; }
inline constexpr Font monospace(float size) { return {Family::Monospace, size}; }
inline constexpr Font strong(float size) { return {Family::Strong, size}; }

// Clears the current context's atlas and bakes the families at `scale` pixels per point; the
// proportional face at 13 points is the default font of the toolkit's own widgets. Builds the
// atlas (the renderer uploads it afterwards).
void build_fonts(float scale);
// The baked font to draw `font` with (at font.size through the painter's size argument). Only
// after build_fonts.
ImFont* im_font(const Font& font);
// The text's one-line width in points at the font's size.
float text_width(const char* begin, const char* end, const Font& font);

}  // namespace tessaline::live::gui
