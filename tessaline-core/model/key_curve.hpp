#pragma once
// Tables of (position, value) points read piecewise linearly, constant beyond the ends.
#include <cmath>
#include <span>

namespace tessaline_core::model {

struct CurvePoint {
  double at;
  double value;
};

namespace detail {

// The segment holding x and where x lies in it (0 to 1); beyond the ends (or for a NaN) the
// end point alone, at t = 0.
struct Segment {
  const CurvePoint& a;
  const CurvePoint& b;
  double t;
};
inline Segment segment_of(std::span<const CurvePoint> pts, double x) noexcept {
  if (!(x > pts.front().at)) return {pts.front(), pts.front(), 0.0};
  for (std::size_t i = 1; i < pts.size(); ++i)
    if (x <= pts[i].at) return {pts[i - 1], pts[i], (x - pts[i - 1].at) / (pts[i].at - pts[i - 1].at)};
  return {pts.back(), pts.back(), 0.0};
}

}  // namespace detail

// Linear between neighbouring points (ascending `at`).
inline double piecewise_linear(std::span<const CurvePoint> pts, double x) noexcept {
  const auto s = detail::segment_of(pts, x);
  return s.a.value + (s.b.value - s.a.value) * s.t;
}

// Linear in the logarithm of the values (all above 0): a geometric interpolation.
inline double piecewise_geometric(std::span<const CurvePoint> pts, double x) noexcept {
  const auto s = detail::segment_of(pts, x);
  if (s.t == 0.0) return s.a.value;  // exactly the point's value, not exp(log(value))
  return std::exp(std::log(s.a.value) + (std::log(s.b.value) - std::log(s.a.value)) * s.t);
}

}  // namespace tessaline_core::model
