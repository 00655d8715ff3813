#pragma once
// Tables of (position, value) points read piecewise linearly, constant beyond the ends.
#include <cmath>
#include <span>

namespace tessaline_core::model {

struct CurvePoint {
  double at;
  double value;
};

// Linear between neighbouring points (ascending `at`); the end values beyond the ends. A NaN
// position reads the first value.
inline double piecewise_linear(std::span<const CurvePoint> pts, double x) noexcept {
  if (!(x > pts.front().at)) return pts.front().value;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (x <= pts[i].at) {
      const auto& a = pts[i - 1];
      const auto& b = pts[i];
      return a.value + (b.value - a.value) * (x - a.at) / (b.at - a.at);
    }
  }
  return pts.back().value;
}

// Linear in the logarithm of the values (all above 0): a geometric interpolation.
inline double piecewise_geometric(std::span<const CurvePoint> pts, double x) noexcept {
  if (!(x > pts.front().at)) return pts.front().value;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (x <= pts[i].at) {
      const auto& a = pts[i - 1];
      const auto& b = pts[i];
      const double t = (x - a.at) / (b.at - a.at);
      return std::exp(std::log(a.value) + (std::log(b.value) - std::log(a.value)) * t);
    }
  }
  return pts.back().value;
}

}  // namespace tessaline_core::model
