#pragma once
// π, once.
namespace tessaline_core::util {
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
}  // namespace tessaline_core::util
