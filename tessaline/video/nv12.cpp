/*
 * Converts packed RGB to NV12 with integer arithmetic: one luma value per pixel, then one U, V
 * pair from the summed colours of every 2 x 2 block.
 */
#include "tessaline/video/nv12.hpp"

#include <algorithm>

namespace tessaline::video {

void rgb_to_nv12(std::span<const std::uint8_t> rgb, unsigned width, unsigned height, std::span<std::uint8_t> nv12) {
  const std::size_t pixels = std::size_t{width} * height;
  // A short output is left untouched; a short input gives luma for the pixels it has and no
  // chroma.
  if (nv12.size() < pixels + pixels / 2) return;
  const std::size_t n = std::min(pixels, rgb.size() / 3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    // Weights are scaled by 65536, and 1081344 is 16.5 on that scale: the offset 16 plus a half
    // for rounding. White gives 235, black 16.
    nv12[i] = static_cast<std::uint8_t>((11966 * r + 40254 * g + 4064 * b + 1081344) >> 16);
  }
  if (n < pixels) return;
  std::uint8_t* chroma = nv12.data() + pixels;
  for (unsigned row = 0; row + 1 < height; row += 2) {
    const std::uint8_t* a = rgb.data() + std::size_t{row} * width * 3;
    const std::uint8_t* b = a + std::size_t{width} * 3;
    std::uint8_t* out = chroma + std::size_t{row / 2} * width;
    for (unsigned c = 0; c + 1 < width; c += 2) {
      const std::size_t p = std::size_t{c} * 3;
      const std::int32_t sr = a[p] + a[p + 3] + b[p] + b[p + 3];
      const std::int32_t sg = a[p + 1] + a[p + 4] + b[p + 1] + b[p + 4];
      const std::int32_t sb = a[p + 2] + a[p + 5] + b[p + 2] + b[p + 5];
      // The sums hold four pixels, hence a shift of 18, not 16. 33554432 is 128 on that scale and
      // keeps the value positive; 131072 is the rounding half. Pure blue gives U = 240.
      out[c] = static_cast<std::uint8_t>((-6596 * sr - 22189 * sg + 28784 * sb + 33554432 + 131072) >> 18);
      out[c + 1] = static_cast<std::uint8_t>((28784 * sr - 26145 * sg - 2639 * sb + 33554432 + 131072) >> 18);
    }
  }
}

}  // namespace tessaline::video
