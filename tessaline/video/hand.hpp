#pragma once
// Colours of a video asked for by name: "#RRGGBB" texts, and a picture's own note colour from a
// small copy of it. Any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/video/palette.hpp"
#include "tessaline/video_ask/places.hpp"
#include "tessaline/video_ask/thumb.hpp"

namespace tessaline::video::hand {

struct SmallPicture {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// The picture upright, fitted inside 560 x 240 and laid over RGB (15, 17, 21).
std::expected<SmallPicture, std::string> small_picture(const std::filesystem::path& path);

// The vivid colour of the small picture, or the message that names the picture.
std::expected<Rgb, std::string> picture_colour(const std::filesystem::path& path);

// The video box's preview of a picture for a shape and scheme (video_ask/thumb.hpp), or the
// message that names the picture.
std::expected<video_ask::ThumbPixels, std::string> thumb_pixels(const std::filesystem::path& path, bool landscape,
                                                     draw::ThemeName theme);

}  // namespace tessaline::video::hand
