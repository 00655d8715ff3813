#pragma once
// Music-like benchmark material: a few decaying partials plus quiet noise, so that encoders and
// analysers have real work to do. Seeded: every run measures the same samples.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tessaline-core/render/rendered.hpp"
#include "tessaline-core/util/random.hpp"

namespace sorvane_bench {

inline tessaline_core::render::Rendered music(std::uint32_t rate, std::size_t seconds, double level = 1.0) {
  tessaline_core::render::Rendered out;
  out.rate = rate;
  tessaline_core::util::SplitMix64 rng(7);
  const std::size_t n = rate * seconds;
  out.left.resize(n);
  out.right.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::exp(-2.0 * std::fmod(t, 1.0));
    const double tone = 0.3 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 331 * t) +
                        0.08 * std::sin(2 * M_PI * 497 * t);
    out.left[i] = static_cast<float>(level * (env * tone + 0.01 * (rng.uniform() - 0.5)));
    out.right[i] = static_cast<float>(level * (env * tone * 0.9 + 0.01 * (rng.uniform() - 0.5)));
  }
  return out;
}

}  // namespace sorvane_bench
