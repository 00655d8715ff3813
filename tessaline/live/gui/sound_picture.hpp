#pragma once
// The sound area's two pictures: decoded once from the PNGs carried inside the program, shrunk
// to what the renderer can hold, made a texture kept for the window's life, and drawn covering
// their area. The pure steps apart for tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "tessaline/live/gui/rect.hpp"

namespace tessaline::live::gui {

// Straight-alpha RGBA rows.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// A PNG of 8-bit RGB or RGBA samples, as RGBA (alpha 255 for RGB); none for anything else or a
// file that does not decode.
std::optional<Pixels> decode_picture(std::span<const unsigned char> png);
// The whole factor a picture is shrunk by: ceiling(max(width, height) / limit), the limit at
// least 256; 1 when it fits.
int shrink_factor(int width, int height, int limit);
// Every output pixel the average of a factor × factor block (integer division); the picture's
// last partial blocks are dropped.
Pixels shrunk(const Pixels& p, int factor);

// The part of the picture that covers an area of its own proportions or others: cut equally
// left and right, and four times as much at the bottom as at the top. Texture coordinates.
struct Cover {
  ImVec2 uv0;
  ImVec2 uv1;
};
std::optional<Cover> cover(float area_width, float area_height, int picture_width, int picture_height);

// The PNG of picture 0 (Hidden, 2079 x 756) or 1 (Mix & touch, 2079 x 483) as carried inside
// the program.
std::span<const unsigned char> sound_picture_png(int which);
// Picture 0 (Hidden) or 1 (Mix & touch) into `area`, covering it; false when the picture is
// missing (it is never tried again in this window).
bool draw_sound_picture(int which, const Rect& area);
// The renderer's largest texture side: OpenGL's when a renderer is set up, else 16384.
int texture_limit();

}  // namespace tessaline::live::gui
