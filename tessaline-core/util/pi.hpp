#pragma once
// π, once. The float twins are the floats nearest to π and 2π (the same bits as
// static_cast<float>(kPi) and static_cast<float>(kTwoPi)), for code that computes in float.
namespace tessaline_core::util {
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr float kPiF = 3.14159265358979f;
inline constexpr float kTwoPiF = 6.28318530717959f;
static_assert(kPiF == static_cast<float>(kPi) && kTwoPiF == static_cast<float>(kTwoPi));
static_assert(kTwoPi == 2.0 * kPi);
}  // namespace tessaline_core::util
