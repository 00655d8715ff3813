#pragma once
// Number conversions with defined results for every input, including NaN and infinities.
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tessaline_core::util {

// Float to integer, saturating: NaN -> 0, below the type's minimum -> the minimum, above its
// maximum -> the maximum, otherwise truncated toward zero. A bare static_cast of such a value is
// undefined behaviour; every conversion of outside or computed data goes through here.
template <std::integral T, std::floating_point F>
constexpr T sat_cast(F v) noexcept {
  if (std::isnan(v)) return T{0};
  // The bounds as F: min is a power of two (or 0) and exact; max + 1 is a power of two too.
  constexpr F lo = static_cast<F>(std::numeric_limits<T>::min());
  constexpr F hi_excl = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi_excl) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Rounded to the nearest whole number, halves away from zero, then saturated.
template <std::integral T, std::floating_point F>
constexpr T round_cast(F v) noexcept {
  return sat_cast<T>(std::round(v));
}

// Unsigned addition that stops at the type's maximum instead of wrapping.
template <std::unsigned_integral T>
constexpr T sat_add(T a, T b) noexcept {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : T(a + b);
}

// min and max that ignore a NaN argument (the other one wins); both NaN gives NaN.
constexpr double nan_min(double a, double b) noexcept { return std::fmin(a, b); }
constexpr double nan_max(double a, double b) noexcept { return std::fmax(a, b); }
constexpr float nan_min(float a, float b) noexcept { return std::fmin(a, b); }
constexpr float nan_max(float a, float b) noexcept { return std::fmax(a, b); }

// Clamp that keeps a NaN value and is defined for every bound: with lo > hi the result is lo
// (min with hi first, then max with lo).
template <std::floating_point F>
constexpr F clamp(F v, F lo, F hi) noexcept {
  if (std::isnan(v)) return v;
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
constexpr std::int64_t total_order_key(double v) noexcept {
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}
constexpr bool total_order_less(double a, double b) noexcept { return total_order_key(a) < total_order_key(b); }

// Same bit pattern (so +0 and -0 differ, and a NaN equals itself).
constexpr bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace tessaline_core::util
