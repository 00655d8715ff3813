#pragma once
// Picture files written in the tests with libpng and libjpeg, and a JPEG header that claims any
// size (for the size limits, without the pixels).
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tessaline/video_ask/look.hpp"

namespace video_test {

using PixelAt = std::function<tessaline::video_ask::Rgb(unsigned x, unsigned y)>;

// RGBA when `alpha` is given (its value at each pixel), else RGB.
inline void write_png(const std::filesystem::path& path, unsigned w, unsigned h, const PixelAt& at,
                      const std::function<std::uint8_t(unsigned, unsigned)>& alpha = {}) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  const int channels = alpha ? 4 : 3;
  png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t{w} * static_cast<std::size_t>(channels));
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const auto c = at(x, y);
      for (int i = 0; i < 3; ++i) row[x * static_cast<unsigned>(channels) + static_cast<unsigned>(i)] = c[static_cast<std::size_t>(i)];
      if (alpha) row[x * 4 + 3] = alpha(x, y);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A JPEG, with an EXIF orientation tag when `orientation` is not 0.
inline void write_jpeg(const std::filesystem::path& path, unsigned w, unsigned h, const PixelAt& at,
                       std::uint16_t orientation = 0) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (orientation != 0) {
    // Big-endian TIFF: header, one IFD with tag 274 (SHORT, one value).
    const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                                 0, 0, 0, 1, static_cast<std::uint8_t>(orientation >> 8),
                                 static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<std::uint8_t> row(std::size_t{w} * 3);
  while (c.next_scanline < h) {
    for (unsigned x = 0; x < w; ++x) {
      const auto px = at(x, c.next_scanline);
      std::copy(px.begin(), px.end(), row.begin() + x * 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mem), static_cast<std::streamsize>(size));
  std::free(mem);
}

// Only the markers up to the scan: enough for the size to be read.
inline void write_jpeg_header(const std::filesystem::path& path, unsigned w, unsigned h) {
  const std::uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, static_cast<std::uint8_t>(h >> 8),
                                static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
                                static_cast<std::uint8_t>(w), 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0,
                                0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace video_test
