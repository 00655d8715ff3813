#pragma once
// A backdrop picture made ready to draw: decoded, turned upright, scaled with a cubic filter and
// cut to the part that is shown, then laid over a colour. Any thread; allocates.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tessaline/video/backdrop.hpp"
#include "tessaline/video/palette.hpp"

namespace tessaline::video::picture_fit {

// The upright picture scaled to `scaled_width` x `scaled_height`, of which the window of
// `width` x `height` pixels at (x0, y0) is returned as premultiplied RGBA. The error is the
// decoder's text.
std::expected<std::vector<std::uint8_t>, std::string> window(const backdrop::Source& source, unsigned scaled_width,
                                                             unsigned scaled_height, unsigned x0, unsigned y0,
                                                             unsigned width, unsigned height);

// Premultiplied RGBA laid over `under`: RGB bytes.
std::vector<std::uint8_t> flatten(std::span<const std::uint8_t> rgba, Rgb under);

// A picture of `upright_width` x `upright_height` scaled to cover an area (at least the area in
// both directions, halves rounded away from zero), and the copy of it kept for sampling: the
// same, or reduced to at most 12,000,000 pixels, with the cover size then worked out again from
// the reduced copy.
struct Cover {
  unsigned width = 0, height = 0;              // the cover size
  unsigned full_width = 0, full_height = 0;    // the copy kept
  double reduction = 1.0;
  unsigned stored_width = 0, stored_height = 0;  // the cover size worked out from the copy kept
};
Cover cover_fit(unsigned area_width, unsigned area_height, double upright_width, double upright_height);

// The upright size of an opened picture.
inline unsigned upright_width(const backdrop::Source& s) {
  return backdrop::quarter_turn(s.orientation) ? s.height : s.width;
}
inline unsigned upright_height(const backdrop::Source& s) {
  return backdrop::quarter_turn(s.orientation) ? s.width : s.height;
}

}  // namespace tessaline::video::picture_fit
