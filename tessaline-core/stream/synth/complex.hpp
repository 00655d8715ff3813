#pragma once
// The piano's oscillator arithmetic: complex values as two f64, multiplied in exactly the written
// order (no library complex product, whose NaN handling and contraction would change bits).
#include <cmath>
#include <cstdint>

namespace tessaline_core::stream::synth {

struct Complex {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const Complex&, const Complex&) = default;
};

constexpr Complex mul(Complex a, Complex b) noexcept {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
constexpr Complex square(Complex a) noexcept { return {a.re * a.re - a.im * a.im, 2.0 * a.re * a.im}; }
constexpr Complex scale(Complex a, double k) noexcept { return {a.re * k, a.im * k}; }
constexpr double norm(Complex a) noexcept { return a.re * a.re + a.im * a.im; }
inline double magnitude(Complex a) noexcept { return std::hypot(a.re, a.im); }
inline Complex polar(double mag, double angle) noexcept { return {mag * std::cos(angle), mag * std::sin(angle)}; }

// s^n by squaring, lowest bit first; n = 0 gives 1.
constexpr Complex power(Complex s, std::uint64_t n) noexcept {
  Complex result{1.0, 0.0};
  Complex base = s;
  while (n != 0) {
    if (n & 1u) result = mul(result, base);
    n >>= 1;
    if (n != 0) base = square(base);
  }
  return result;
}

}  // namespace tessaline_core::stream::synth
