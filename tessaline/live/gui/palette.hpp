#pragma once
// The window's colours by name, used by every screen and box, and the colour record.
#include <algorithm>
#include <cstdint>

#include <imgui.h>

namespace tessaline::live::gui {

// Red, green, blue and alpha, 0 to 255.
struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  ImU32 im() const { return IM_COL32(r, g, b, a); }
  // Red, green and blue raised by `by`, each at most 255; alpha unchanged.
  Colour raised(int by) const {
    auto up = [by](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c + by, 0, 255)); };
    return {up(r), up(g), up(b), a};
  }
  bool operator==(const Colour&) const = default;
};

namespace palette {
inline constexpr Colour text{214, 218, 226};
inline constexpr Colour dim{126, 134, 148};
inline constexpr Colour line{52, 58, 70};
inline constexpr Colour field{50, 60, 80};
inline constexpr Colour field_hovered{72, 82, 102};
inline constexpr Colour field_pressed{94, 104, 124};
inline constexpr Colour blue{58, 150, 221};
inline constexpr Colour light_blue{98, 190, 255};
inline constexpr Colour gold{235, 200, 50};
inline constexpr Colour violet{200, 90, 210};
inline constexpr Colour mark_green{60, 210, 90};
inline constexpr Colour tick_green{30, 92, 50};
inline constexpr Colour tick_green_hovered{52, 114, 72};
inline constexpr Colour selected_switch{70, 84, 112};
inline constexpr Colour white{255, 255, 255};
// The titled box's fill.
inline constexpr Colour box{23, 26, 32};
}  // namespace palette

}  // namespace tessaline::live::gui
