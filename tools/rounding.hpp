#pragma once
// Rounding of the numbers the piano data tools write, so that the same values give the same text.
#include <cmath>

namespace piano_tools {

// To `decimals` places, halves away from zero; never "-0".
inline double round_to(double v, int decimals) {
  const double s = std::pow(10.0, decimals);
  const double r = std::round(v * s) / s;
  return r == 0.0 ? 0.0 : r;
}

// To `digits` significant digits.
inline double round_sig(double v, int digits) {
  if (v == 0.0 || !std::isfinite(v)) return v;
  const int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  return round_to(v, digits - 1 - e);
}

}  // namespace piano_tools
