/*
 * Measures and changes a rendered stereo part in place. band_level either multiplies the samples,
 * when the raised peak stays within a fixed bound, or sends both channels through the limiter;
 * both ways end by renewing the stored peak.
 */
#include "tessaline/render/gain_steps.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "tessaline-core/loudness/limiter.hpp"

namespace tessaline::render {

using tessaline_core::render::Rendered;

// fmax returns its other operand when one is NaN, which keeps p a number.
float peak_of(const Rendered& r) {
  float p = 0.0f;
  for (const auto* c : {&r.left, &r.right})
    for (float x : *c) p = std::fmax(p, std::fabs(x));
  return p;
}

double peak_db(float peak) {
  return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

// Leaves r.peak_db as it was.
void scale(Rendered& r, double gain) {
  for (auto* c : {&r.left, &r.right})
    for (float& x : *c) x = static_cast<float>(static_cast<double>(x) * gain);
}

constexpr std::size_t kLimitBlock = 4096;  // samples the limiter takes at a time

double band_level(Rendered& r, float db) {
  const float g = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
  // The factor is +6 dB, and 0.5011872 below takes it off again.
  const float gin = g * 1.9952624f;
  // By bit pattern, so that an infinite or NaN sample makes the peak not finite.
  std::uint32_t most = 0;
  for (const auto* c : {&r.left, &r.right})
    for (float x : *c) most = std::max(most, std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu);
  const float p = std::bit_cast<float>(most);
  // At db = 0 a peak of 0.4 gives 0.798 and is only multiplied; 0.5 gives 0.998 and goes through
  // the limiter, as does a peak that is not finite.
  if (std::isfinite(p) && p * gin <= 0.891f) {
    for (auto* c : {&r.left, &r.right})
      for (float& x : *c) x = 0.5011872f * (gin * x);
    r.peak_db = peak_db(p * gin * 0.5011872f);
    return 0.0;
  }
  // Through the limiter where the audio lies, its look-ahead's delay taken out.
  auto limiter = tessaline_core::loudness::Limiter::live(static_cast<double>(r.rate));
  float smallest = 1.0f;
  limiter.run_lined_up(r.left, r.right, gin, kLimitBlock,
                       [&](std::size_t first, std::span<const float> l, std::span<const float> rr, float got) {
                         smallest = std::fmin(smallest, got);
                         for (std::size_t i = 0; i < l.size(); ++i) {
                           r.left[first + i] = l[i] * 0.5011872f;
                           r.right[first + i] = rr[i] * 0.5011872f;
                         }
                       });
  r.peak_db = peak_db(peak_of(r));
  // The floor avoids the logarithm of 0 and caps the figure at 120 dB; a smallest gain of 0.5
  // gives about 6.02.
  return std::fmax(0.0, -20.0 * std::log10(std::fmax(static_cast<double>(smallest), 0.000001)));
}

}  // namespace tessaline::render
