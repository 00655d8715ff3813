/*
 * Turns a picture file into flattened RGB copies and picks a note colour. Both the box's preview
 * and the colour lookup take the colour from the same small copy, so they agree for one picture.
 * Failures travel up as message texts, and nothing is kept between calls.
 */
#include "tessaline/video/hand.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/video/backdrop.hpp"
#include "tessaline/video/picture_fit.hpp"

namespace tessaline::video::hand {

std::expected<SmallPicture, std::string> small_picture(const std::filesystem::path& path) {
  auto source = backdrop::open(path);
  if (!source) return std::unexpected(source.error());
  const double uw = picture_fit::upright_width(*source), uh = picture_fit::upright_height(*source);
  // The tighter side decides the scale: 1120 x 960 gives min(0.5, 0.25), so 280 x 240. Smaller
  // pictures are enlarged by the same rule.
  const double s = std::min(560.0 / uw, 240.0 / uh);
  SmallPicture out;
  // A long, thin picture could round to 0 on its short side: 5600 x 2 scales by 0.1 to a height of
  // 0.2, which becomes 1.
  out.width = std::max(1u, tessaline_core::util::round_cast<unsigned>(uw * s));
  out.height = std::max(1u, tessaline_core::util::round_cast<unsigned>(uh * s));
  auto rgba = picture_fit::window(*source, out.width, out.height, 0, 0, out.width, out.height);
  if (!rgba) return std::unexpected(video_ask::unreadable(path));
  out.rgb = picture_fit::flatten(*rgba, {15, 17, 21});
  return out;
}

std::expected<video_ask::ThumbPixels, std::string> thumb_pixels(const std::filesystem::path& path, bool landscape,
                                                     draw::ThemeName theme) {
  auto source = backdrop::open(path);
  if (!source) return std::unexpected(source.error());
  video_ask::ThumbPixels t;
  t.area_width = video_ask::area_width(landscape);
  t.area_height = video_ask::area_height(landscape);
  const auto cover = picture_fit::cover_fit(t.area_width, t.area_height, picture_fit::upright_width(*source),
                                            picture_fit::upright_height(*source));
  auto rgba = picture_fit::window(*source, cover.full_width, cover.full_height, 0, 0, cover.full_width,
                                  cover.full_height);
  if (!rgba) return std::unexpected(video_ask::unreadable(path));
  // Only this copy follows the scheme's background; the preview keeps its fixed ground, so the
  // vivid colour doesn't shift with the theme.
  t.full_pixels = picture_fit::flatten(*rgba, draw::scheme(theme).background);
  // Gives the RGBA memory back before small_picture opens the same file again.
  rgba->clear();
  rgba->shrink_to_fit();
  t.full_width = cover.full_width;
  t.full_height = cover.full_height;
  t.reduction = cover.reduction;
  t.cover_width = cover.stored_width;
  t.cover_height = cover.stored_height;
  auto small = small_picture(path);
  if (!small) return std::unexpected(small.error());
  t.preview_width = small->width;
  t.preview_height = small->height;
  t.preview_pixels = std::move(small->rgb);
  // Read from t, because the pixels have just been moved out of small.
  t.vivid = palette::vivid(t.preview_pixels);
  return t;
}

std::expected<Rgb, std::string> picture_colour(const std::filesystem::path& path) {
  // A refused path returns here, before the file is opened.
  if (auto refused = video_ask::allowed(path)) return std::unexpected(*refused);
  auto small = small_picture(path);
  if (!small) return std::unexpected(small.error());
  return palette::vivid(small->rgb);
}

}  // namespace tessaline::video::hand
