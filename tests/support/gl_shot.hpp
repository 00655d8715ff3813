#pragma once
// The picture of the current OpenGL context's framebuffer as a PNG (glReadPixels and stb's
// writer), and one pixel of it, for tests that draw into a real window.
#include <GL/gl.h>
#include <stb_image_write.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sorvane_test {

// The framebuffer's w x h pixels, top row first, RGBA.
inline std::vector<std::uint8_t> read_pixels(int w, int h) {
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL's first row is the bottom one.
  std::vector<std::uint8_t> flipped(rows.size());
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(stride * (h - 1 - y)), stride,
                flipped.begin() + static_cast<std::ptrdiff_t>(stride * y));
  }
  return flipped;
}

inline std::array<std::uint8_t, 3> pixel_at(const std::vector<std::uint8_t>& pixels, int w, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

inline bool write_png(const std::filesystem::path& png, const std::vector<std::uint8_t>& pixels, int w, int h) {
  return stbi_write_png(png.c_str(), w, h, 4, pixels.data(), w * 4) != 0;
}

}  // namespace sorvane_test
