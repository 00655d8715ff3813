#include "tessaline/touch/touch.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline::touch {
namespace {

double unit(double x) { return tessaline_core::util::clamp(x, 0.0, 1.0); }

}  // namespace

double Touch::curve(double x) const {
  x = unit(x);
  const double a = unit(amount);
  switch (shape) {
    case Shape::Linear: return x;
    case Shape::Light: return unit(std::pow(x, std::exp2(-2.0 * a)));
    case Shape::Heavy: return unit(std::pow(x, std::exp2(2.0 * a)));
    case Shape::Fixed: return 1.0;
    case Shape::Custom: break;
  }
  // First interval whose upper end is at least x; linear between its ends, from (0, 0).
  std::size_t i = 0;
  while (i < 7 && x > 0.125 * static_cast<double>(i + 1)) ++i;
  const double x0 = 0.125 * static_cast<double>(i);
  const double y0 = i == 0 ? 0.0 : points[i - 1];
  const double y1 = points[i];
  return unit(y0 + (y1 - y0) * (x - x0) / 0.125);
}

std::array<double, 8> Touch::as_drawn() const {
  std::array<double, 8> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = curve(0.125 * static_cast<double>(i + 1));
  return out;
}

std::uint8_t Touch::velocity(std::uint8_t v) const {
  const auto bound = [](std::uint8_t b) { return static_cast<double>(std::clamp<int>(b, 1, 127)); };
  const double lo = bound(softest);
  const double hi = bound(loudest);
  const double x = (static_cast<double>(std::min<int>(v, 127)) - 1.0) / 126.0;
  const double c = curve(x) * (hi - lo) + lo;
  return std::clamp(tessaline_core::util::round_cast<std::uint8_t>(c), std::uint8_t{1}, std::uint8_t{127});
}

const char* label(Shape shape) {
  switch (shape) {
    case Shape::Linear: return "Linear";
    case Shape::Light: return "Light";
    case Shape::Heavy: return "Heavy";
    case Shape::Fixed: return "Fixed";
    case Shape::Custom: return "Custom";
  }
  return "Linear";
}

}  // namespace tessaline::touch
