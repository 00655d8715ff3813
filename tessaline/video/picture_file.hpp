#pragma once
// PNG and JPEG files decoded through libpng and libjpeg, with the EXIF orientation read by our
// own small reader. Any thread; each call allocates its own decoder.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tessaline::video::picture_file {

struct Header {
  unsigned width = 0, height = 0;
  std::uint16_t exif_orientation = 1;  // 1 to 8; 1 when the file says nothing
};

// Premultiplied RGBA, 4 bytes a pixel, rows from the top.
struct Pixels {
  std::vector<std::uint8_t> rgba;
  unsigned width = 0, height = 0;
};

// The size and orientation, read without decoding the picture. The error is the library's text.
std::expected<Header, std::string> header(std::span<const std::uint8_t> file, bool png);

// The whole picture. A JPEG is decoded at the smallest of 1/8, 1/4, 1/2 and 1 of its size whose
// sides are still at least `min_width` x `min_height`; a PNG always whole.
std::expected<Pixels, std::string> decode(std::span<const std::uint8_t> file, bool png, unsigned min_width,
                                          unsigned min_height);

// Tag 274 of the first IFD of an EXIF (TIFF) block; 0 when absent or damaged.
std::uint16_t tiff_orientation(std::span<const std::uint8_t> tiff);

}  // namespace tessaline::video::picture_file
