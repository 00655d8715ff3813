#pragma once
// The video box's preview of its backdrop picture: the picture small, for the box to show, and
// scaled to cover the notes area, for the eyedropper to sample. Made by the video module (which
// decodes pictures) once per picture, shape and scheme and kept on the box. The window's thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/video_ask/look.hpp"

namespace tessaline::video_ask {

// What the module makes: both pictures as RGB rows from the top.
struct ThumbPixels {
  std::vector<std::uint8_t> preview_pixels;  // fitted into 560 x 240, over RGB (15, 17, 21)
  std::vector<std::uint8_t> full_pixels;     // the cover size over the scheme's background, at most 12,000,000 pixels
  unsigned full_width = 0, full_height = 0;
  unsigned preview_width = 0, preview_height = 0;
  double reduction = 1.0;                  // 1, or how much smaller `full_pixels` is than the cover size
  unsigned cover_width = 0, cover_height = 0;  // worked out from `full_pixels` when reduced
  unsigned area_width = 0, area_height = 0;
  Rgb vivid{};  // the note colour the small picture suggests
};

// The preview and what it was made for. The texture is the window's, released with the preview.
struct Thumb {
  std::shared_ptr<void> texture;
  std::filesystem::path path;
  ThumbPixels pixels;
  bool landscape = false;
  ThemeName theme = ThemeName::Ondra;
};

// The notes area a backdrop fills.
constexpr unsigned area_width(bool landscape) { return landscape ? 1920u : 1080u; }
constexpr unsigned area_height(bool landscape) { return landscape ? 560u : 1188u; }

// Makes the pixels of a picture for a shape and scheme, or the message that names the picture.
using ThumbMaker = std::function<std::expected<ThumbPixels, std::string>(const std::filesystem::path& picture,
                                                                         bool landscape, ThemeName theme)>;

// The part of the cover picture shown at `position` (0 to 1000 along the cropped direction):
// x0, y0 in cover pixels; none when nothing is cropped.
struct Shown {
  unsigned x0 = 0, y0 = 0;
};
std::optional<Shown> shown_part(const ThumbPixels& t, std::int64_t position);

// The eyedropper at (fx, fy), fractions of the preview from its top left: the average of about
// 5 x 5 cover pixels of `full_pixels` around it.
Rgb sample(const ThumbPixels& t, float fx, float fy);

}  // namespace tessaline::video_ask
