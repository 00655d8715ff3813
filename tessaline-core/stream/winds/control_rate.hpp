#pragma once
// The wind engine's control rate: pitch, envelope, tone colour and level change once per block
// of kControlBlock samples, so every time constant becomes a factor per block.
#include <cmath>
#include <cstddef>

namespace tessaline_core::stream::winds {

inline constexpr std::size_t kControlBlock = 64;
inline constexpr float kControlBlockF = static_cast<float>(kControlBlock);

// The per-block factor of an exponential approach with time constant `seconds`.
inline float per_block_factor(float seconds, float sample_rate) noexcept {
  return std::exp(-kControlBlockF / (seconds * sample_rate));
}

// The envelope's per-block coefficient for an attack of `attack_s`: 2.2 time constants, so the
// envelope reaches about 90% of full at attack_s.
inline float attack_coef(float attack_s, float sample_rate) noexcept {
  return std::exp(-1.0f / (sample_rate * (attack_s / 2.2f) / kControlBlockF));
}

}  // namespace tessaline_core::stream::winds
