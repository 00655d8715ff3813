#pragma once
// The song video's three colour schemes, CIELAB to sRGB, and the vivid note colour a photo
// suggests. Plain functions; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tessaline/video_ask/look.hpp"

namespace tessaline::video {

using video_ask::Rgb;

namespace draw {

using video_ask::ThemeName;

struct SchemeColours {
  Rgb background, octave_line, edge_strip, keyboard_gap, white_key, black_key, channel_10_note, channel_11_note, note,
      title_text, second_text, bar_track, bar_fill, address_text, glow;
};

const SchemeColours& scheme(ThemeName theme);

}  // namespace draw

namespace palette {

// CIELAB (D65) to 8-bit sRGB; nothing when the colour lies outside the sRGB gamut.
std::optional<Rgb> rgb(double l, double a, double b);

struct Group {
  double l = 0.0, a = 0.0, b = 0.0;
  double share = 0.0;  // of the sampled pixels
};

// The photo's colour groups (k-means in CIELAB over 15-bit colour buckets), in seed order.
std::vector<Group> groups(std::span<const std::uint8_t> rgb_bytes);

// A vivid colour for notes drawn over the photo (RGB bytes, 3 a pixel); never fails.
Rgb vivid(std::span<const std::uint8_t> rgb_bytes);

}  // namespace palette
}  // namespace tessaline::video
