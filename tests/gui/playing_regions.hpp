#pragma once
// The main screen's regions that change while a file plays, in window pixels at 1600 x 992, and
// the count of pixels two screenshots differ by inside one of them.
#include <stb_image.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

namespace sorvane_test {

struct Region {
  const char* what;
  int x, y, w, h;
};

// The file strip with its play marker (x0 .. R - 356, T + 88 .. T + 134).
inline constexpr Region kFileStrip{"the file strip's play marker", 464, 88, 772, 46};
// Both level meters with their channel letters and held peaks (e = R - 498; L at y 50, R at 70).
inline constexpr Region kMeters{"the level meters", 1018, 40, 518, 40};
// The on-screen keyboard (B - 88 .. B - 4).
inline constexpr Region kKeyboard{"the lit keys", 9, 904, 1456, 84};

// Pixels that differ between the screenshots `a` and `b` inside `r` moved by (dx, dy) (the
// window's place on the screen); -1 when they cannot be read or differ in size.
inline int differing(const std::filesystem::path& a, const std::filesystem::path& b, const Region& r, int dx = 0,
                     int dy = 0) {
  int wa = 0, ha = 0, wb = 0, hb = 0, n = 0;
  unsigned char* pa = stbi_load(a.c_str(), &wa, &ha, &n, 3);
  unsigned char* pb = stbi_load(b.c_str(), &wb, &hb, &n, 3);
  int count = -1;
  if (pa && pb && wa == wb && ha == hb) {
    count = 0;
    for (int y = std::max(r.y + dy, 0); y < std::min(r.y + dy + r.h, ha); ++y) {
      for (int x = std::max(r.x + dx, 0); x < std::min(r.x + dx + r.w, wa); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * wa + x) * 3;
        count += pa[i] != pb[i] || pa[i + 1] != pb[i + 1] || pa[i + 2] != pb[i + 2];
      }
    }
  }
  stbi_image_free(pa);
  stbi_image_free(pb);
  return count;
}

}  // namespace sorvane_test
