/*
 * Works out what the video box shows of a backdrop picture and which colour the eyedropper picks
 * from it. VideoBox::thumb() makes or reuses the preview, whose pixels and sizes shown_part() and
 * sample() then read. Those two change nothing, while thumb() may also alter the box's choices and
 * its picture error.
 */
#include "tessaline/video_ask/thumb.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/video_ask/video_box.hpp"

namespace tessaline::video_ask {

std::optional<Shown> shown_part(const ThumbPixels& t, std::int64_t position) {
  if (t.cover_width <= t.area_width && t.cover_height <= t.area_height) return std::nullopt;
  using tessaline_core::util::round_cast;
  const double f = static_cast<double>(std::clamp<std::int64_t>(position, 0, 1000)) / 1000.0;
  // The comparison comes first because the sizes are unsigned and a smaller cover would wrap. A
  // 1920 x 1280 cover over a 1920 x 560 area has 720 rows to spare, so position 500 starts at row
  // 360.
  const double spare_x = t.cover_width > t.area_width ? t.cover_width - t.area_width : 0u;
  const double spare_y = t.cover_height > t.area_height ? t.cover_height - t.area_height : 0u;
  return Shown{round_cast<unsigned>(spare_x * f), round_cast<unsigned>(spare_y * f)};
}

Rgb sample(const ThumbPixels& t, float fx, float fy) {
  // Sizes that don't fit the buffer give a zero colour, so the loops below can't read past its
  // end.
  if (t.full_width == 0 || t.full_height == 0 || t.full_pixels.size() < std::size_t{t.full_width} * t.full_height * 3)
    return {};
  using tessaline_core::util::sat_cast;
  // The cover pixel under the pointer, then the square of `full_pixels` about it.
  const auto cover_px = [](unsigned cover, float f) {
    const double at = std::floor(static_cast<double>(cover) * f);
    // A fraction of 1.0 would land one past the last pixel, so it is held to the last one.
    return std::min(at < 0.0 ? 0u : sat_cast<unsigned>(at), cover > 0 ? cover - 1 : 0u);
  };
  const unsigned px = cover_px(t.cover_width, fx), py = cover_px(t.cover_height, fy);
  // Five cover pixels shrink with the reduction: at 0.4 the square is 2 pixels wide, and it is
  // never less than 1.
  const unsigned side = std::max(1u, tessaline_core::util::round_cast<unsigned>(t.reduction * 5.0));
  const auto span = [side](unsigned p, double reduction, unsigned full) {
    const auto c = sat_cast<std::int64_t>(std::floor((p + 0.5) * reduction));
    // At an edge the square is shifted inwards, not cut: with side 5 and 100 pixels, centre 99
    // gives 95 to 100. Only a picture narrower than the square shortens it. The signed type lets c
    // - side / 2 go below zero before it is raised to 0.
    const std::int64_t lo = std::min<std::int64_t>(std::max<std::int64_t>(c - side / 2, 0),
                                                   std::max<std::int64_t>(std::int64_t{full} - side, 0));
    return std::pair{static_cast<unsigned>(lo), std::min<unsigned>(static_cast<unsigned>(lo) + side, full)};
  };
  const auto [x0, x1] = span(px, t.reduction, t.full_width);
  const auto [y0, y1] = span(py, t.reduction, t.full_height);
  std::uint64_t sum[3] = {0, 0, 0};
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x)
      for (std::size_t c = 0; c < 3; ++c) sum[c] += t.full_pixels[(std::size_t{y} * t.full_width + x) * 3 + c];
  const std::uint64_t n = std::uint64_t{x1 - x0} * (y1 - y0);
  if (n == 0) return {};
  Rgb out{};
  // Adding n / 2 rounds to the nearest value: a sum of 2563 over 25 pixels gives 103, not 102.
  for (std::size_t c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
  return out;
}

// The pointer leads into the box's own preview and holds only until that is reset or made anew.
const Thumb* VideoBox::thumb(const ThumbMaker& maker) {
  if (!choices.picture) {
    preview.reset();
    return nullptr;
  }
  const std::filesystem::path& picture = *choices.picture;
  const bool same = preview && preview->path == picture && preview->landscape == choices.landscape &&
                    preview->theme == choices.theme;
  if (!same) {
    preview.reset();
    auto made = maker ? maker(picture, choices.landscape, choices.theme)
                      : std::unexpected(std::string("The background picture can't be shown: the video module is "
                                                    "not open."));
    if (!made) {
      picture_error = std::move(made.error());
      // With the picture gone, the next call returns early and doesn't try the failed one again.
      // `picture` refers into this optional, so it must not be used after the reset.
      choices.picture.reset();
      return nullptr;
    }
    preview = Thumb{.texture = nullptr, .path = picture, .pixels = std::move(*made), .landscape = choices.landscape,
                    .theme = choices.theme};
  }
  // Runs for a reused preview too, so a note colour cleared in the meantime is filled in again.
  if (!choices.note) {
    const auto kept = choices.colours.find(picture_key(picture));
    choices.note = kept != choices.colours.end() ? NoteColour{kept->second.way, kept->second.colour}
                                                 : NoteColour{Way::Eyedropper, preview->pixels.vivid};
  }
  return &*preview;
}

}  // namespace tessaline::video_ask
