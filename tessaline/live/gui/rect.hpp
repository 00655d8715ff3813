#pragma once
// A rectangle in points of the window's design canvas: (left, top, right, bottom).
#include <algorithm>

namespace tessaline::live::gui {

struct Rect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  float width() const { return right - left; }
  float height() const { return bottom - top; }
  float centre_x() const { return (left + right) * 0.5f; }
  float centre_y() const { return (top + bottom) * 0.5f; }
  // Spans nothing (or less) in either direction: takes no input.
  bool empty() const { return !(right > left) || !(bottom > top); }
  bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
  Rect intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace tessaline::live::gui
