#include <algorithm>
#include <cmath>

#include "tessaline/video/draw.hpp"

namespace tessaline::video::draw {
namespace {

// Inside a rounded square of side 1 with corner radius r (coordinates 0 to 1).
bool in_rounded_square(double x, double y, double r) {
  const double cx = std::clamp(x, r, 1.0 - r), cy = std::clamp(y, r, 1.0 - r);
  return x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The white mark of each product, in the same unit square.
bool in_mark(std::string_view name, double x, double y) {
  if (name == "tessaline") {  // a ring
    const double d = std::hypot(x - 0.5, y - 0.5);
    return d >= 0.2 && d <= 0.3;
  }
  if (name == "brindlewick") {  // a quill stroke from bottom left to top right
    const double along = (x - 0.28) * 0.7071 - (y - 0.72) * 0.7071;
    const double across = (x - 0.28) * 0.7071 + (y - 0.72) * 0.7071;
    return along >= 0.0 && along <= 0.62 && std::fabs(across) <= 0.05 + 0.06 * along;
  }
  // Three keys of rising height.
  for (int i = 0; i < 3; ++i) {
    const double left = 0.24 + i * 0.19, height = 0.3 + i * 0.12;
    if (x >= left && x <= left + 0.13 && y <= 0.76 && y >= 0.76 - height) return true;
  }
  return false;
}

Rgb ground_of(std::string_view name) {
  if (name == "tessaline") return {32, 160, 150};
  if (name == "brindlewick") return {236, 120, 40};
  return {58, 120, 230};
}

}  // namespace

std::vector<std::uint8_t> icon(std::string_view name, unsigned side) {
  std::vector<std::uint8_t> out(std::size_t{side} * side * 4);
  const Rgb ground = ground_of(name);
  constexpr int kSub = 4;  // 4 x 4 samples a pixel smooth the edges
  for (unsigned y = 0; y < side; ++y) {
    for (unsigned x = 0; x < side; ++x) {
      int inside = 0, mark = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double u = (x + (sx + 0.5) / kSub) / side, v = (y + (sy + 0.5) / kSub) / side;
          if (!in_rounded_square(u, v, 0.22)) continue;
          ++inside;
          if (in_mark(name, u, v)) ++mark;
        }
      }
      std::uint8_t* p = out.data() + (std::size_t{y} * side + x) * 4;
      if (inside == 0) continue;
      const double m = static_cast<double>(mark) / inside;
      for (std::size_t c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(ground[c] + (255 - ground[c]) * m));
      p[3] = static_cast<std::uint8_t>(inside * 255 / (kSub * kSub));
    }
  }
  return out;
}

}  // namespace tessaline::video::draw
