/*
 * Turns a seed and a percentage into the six settings. One generator supplies six draws in a fixed
 * order, so reordering them changes what every seed gives. Strength scales the effect of each
 * draw, down to the neutral values at 0.
 */
#include "tessaline-core/model/character.hpp"

#include <array>
#include <cmath>

#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::model {
namespace {

constexpr std::uint64_t kCharacterStream = 0x9e37bd1bd3345c14ULL;

// Strength to depth: gentle below a quarter, then up to 2 at full strength.
constexpr std::array<CurvePoint, 5> kDepthOfStrength{{{0, 0}, {0.1, 0.1}, {0.25, 0.25}, {0.5, 1.0}, {1.0, 2.0}}};

}  // namespace

Character Character::of(std::uint64_t seed, double strength) noexcept {
  using util::clamp;
  const double clamped = clamp(strength / 100.0, 0.0, 1.0);
  const double x = std::isnan(clamped) ? 0.0 : clamped;  // no strength given: the neutral piano
  const double b = x > 0.0 ? piecewise_linear(kDepthOfStrength, x) : 0.0;
  util::SplitMix64 rng(seed ^ kCharacterStream);
  const auto scaled = [&] { return clamp((0.6 + 0.8 * rng.uniform()) * b, 0.0, 2.0); };
  Character c;
  c.range = scaled();
  c.spread = scaled();
  c.depth = scaled();
  c.texture = scaled();
  const double t = 2.0 * rng.uniform() - 1.0;
  // Upward swings count three times: at x = 1 a draw of 0.75 gives 2.5, a draw of 0.25 gives 0.5.
  c.key_variation = (t > 0.0 ? 3.0 * t : t) * x + 1.0;
  c.attractor = (2.0 * rng.uniform() - 1.0) * x + 1.0;
  return c;
}

}  // namespace tessaline_core::model
