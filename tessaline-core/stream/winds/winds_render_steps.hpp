#pragma once
// The steps of voice rendering that the portable path (winds_render.cpp) and its vector twin
// (winds_render_avx2.cpp) share: the per-block control work of every voice, the flutes' chiff,
// the phases' spread, the choice of the harmonics to sum, the breath filter's shape, and the
// small helpers both use. Internal to the
// wind engine; sound thread, no allocation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "tessaline-core/stream/winds/control_rate.hpp"
#include "tessaline-core/stream/winds/fast_table.hpp"
#include "tessaline-core/stream/winds/instrument_ids.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/synth_kernels.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::stream::winds {

namespace render_steps {

inline constexpr float kDbToLog2 = 0.1660964f;
inline constexpr float kR1 = 40.0f / 127.0f, kR2 = 80.0f / 127.0f, kR3 = 120.0f / 127.0f;
inline constexpr float kTopCap = 0.49828923f;  // 3 dB above the loud layer, as a base-2 log

inline float smoothstep(float x) noexcept { return x * x * (3.0f - 2.0f * x); }

// floor for the phases we wrap (well inside the int range); anything else takes std::floor.
inline float wrap_floor(float x) noexcept {
  if (!(std::abs(x) < 1e9f)) return std::floor(x);
  const float t = static_cast<float>(static_cast<std::int32_t>(x));
  return t > x ? t - 1.0f : t;
}

inline std::uint32_t xorshift(std::uint32_t& x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

inline float signed_unit(std::uint32_t x) noexcept {
  return static_cast<float>(static_cast<std::int32_t>(x)) * 0x1p-31f;
}

// The fixed weight of harmonic h (index h - 1): 1 up to 25, then fading towards 32.
inline float harmonic_weight(std::size_t index) noexcept {
  return index < 25 ? 1.0f : smoothstep((33.0f - static_cast<float>(index + 1)) / 8.0f);
}

// Where the two nearest keys of the fast table and the fraction between them lie.
struct TableSpot {
  std::uint8_t k0, k1;
  float fr;
};

}  // namespace render_steps

// Per control block, for every voice.
struct BlockFactors {
  std::size_t b0 = 0, h = 0;
  float f5 = 0, f25 = 0, f40 = 0, f300 = 0, f30 = 0, f40c = 0;
  float dt = 0;
  float p = 1;  // h / kControlBlock: a short last block raises the per-block factors to this power
  bool full = true;
  std::uint64_t block_time = 0;
  float per(float f) const { return full ? f : std::pow(f, p); }
};

// What the control work of one voice gives for one block.
struct VoiceBlock {
  std::size_t start = 0, len = 0;  // the voice sounds from `start` for `len` samples
  const Inst* in = nullptr;
  const FastTable* table = nullptr;
  std::size_t ch = 0;
  float age = 0;
  float bump = 0, vib_amp = 0;
  float f0 = 0;
  std::size_t n = 1;  // harmonics below the limit
  float colour = 0;
  float range = 0;
  float gain1 = 0;  // the voice amplitude at the block's end
  bool family = false;
  bool broken = false;  // not a number somewhere, or a release that never ends: silence it
  render_steps::TableSpot spot{};
};

// The breath noise's band-pass and levels for one block.
struct NoiseShape {
  float b0 = 0, a1 = 0, a2 = 0, norm = 0;
  float shape = 0;
  float chuff_floor = 0, chuff_gain = 0;
};

namespace render_steps {

// Step o's chiff: a flute's tongued start lifts harmonics 2 and 3 (levels as base-2 logs).
inline void add_chiff(const Voice& v, const Inst& in, std::size_t n, std::array<float, 32>& lv) noexcept {
  if (!flute_family(v.inst) || v.quick) return;
  const float chiff = v.transient * in.chiff_db * v.tongue_floor * (0.45f * v.velocity + 0.55f);
  if (n >= 2) lv[1] += chiff * kDbToLog2;
  if (n >= 3) lv[2] += 0.7f * chiff * kDbToLog2;
}

// Step q's spread: how far the phases above 2 kHz scatter, from soft to loud tone colour.
inline float phase_spread(const Inst& in, float colour) noexcept {
  return in.spread_soft + (in.spread_loud - in.spread_soft) * util::clamp((colour - kR1) / kR2, 0.0f, 1.0f);
}

// Step q for a scattered voice: its harmonics keep the phases drawn at its start; only the
// fundamental's spreads, above 2 kHz.
inline void scattered_fundamental(Voice& v, float f0, float spread) noexcept {
  const float amount1 = util::clamp((f0 - 2000.0f) / 3000.0f, 0.0f, 1.0f) * spread;
  if (f0 > 2000.0f && amount1 > 0.0f) {
    const float t = v.spread_u[0] * amount1;
    sincos_turns(t - wrap_floor(t), v.phase_sin[0], v.phase_cos[0]);
  } else {
    v.phase_cos[0] = 1.0f;
    v.phase_sin[0] = 0.0f;
  }
}

// Which harmonics are summed and how (step r), for a voice's previous and new amplitudes.
inline SynthJob tone_job(const Voice& v, std::size_t len, std::size_t n, const float* amp, const float* pc,
                         const float* ps, const float* cos_t, const float* sin_t, float gain1) noexcept {
  const float gain0 = v.tone_prev;
  const std::size_t bound = std::max(n, v.count_prev);
  SynthJob job{len, 0, cos_t, sin_t, v.amp_prev.data(), amp, pc, ps, gain0, gain1, false};
  if (gain0 == 0.0f && gain1 == 0.0f) {
    job.top = 0;
  } else if (gain0 == 0.0f) {
    for (std::size_t hh = n; hh > 0; --hh) {
      if (amp[hh - 1] > 0.0001f) {
        job.top = hh;
        break;
      }
    }
  } else if (gain1 == 0.0f) {
    job.amp1 = v.amp_prev.data();
    for (std::size_t hh = bound; hh > 0; --hh) {
      if (v.amp_prev[hh - 1] > 0.0001f) {
        job.top = hh;
        break;
      }
    }
  } else {
    job.ramp = true;
    for (std::size_t hh = bound; hh > 0; --hh) {
      if (v.amp_prev[hh - 1] > 0.0001f || amp[hh - 1] > 0.0001f) {
        job.top = hh;
        break;
      }
    }
  }
  return job;
}

// Step w: the block's values become the previous ones.
inline void end_block(Voice& v, const std::array<float, 32>& amp, float gain1, float inc1, std::size_t n,
                      float dt) noexcept {
  v.amp_prev = amp;
  v.tone_prev = gain1;
  v.step_prev = inc1;
  v.count_prev = n;
  v.age += dt;
}

// Step u: a voice whose tone or noise leaves +-8 (or stops being a number) goes.
inline bool blew_up(const float* tone, const float* noise, std::size_t len) noexcept {
  bool bad = false;
  for (std::size_t i = 0; i < len; ++i) {
    if (!(std::abs(tone[i]) <= 8.0f) || !(std::abs(noise[i]) <= 8.0f)) bad = true;
  }
  return bad;
}

}  // namespace render_steps

}  // namespace tessaline_core::stream::winds
