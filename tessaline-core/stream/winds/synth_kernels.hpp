#pragma once
// The per-sample harmonic sum of one voice over one control block (at most 64 samples), in two
// forms: the portable one rotates phasors; the AVX2+FMA one runs Clenshaw's recurrence eight
// samples at a time. Sound thread, no allocation.
#include <cstddef>
#include <cstdint>

#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::stream::winds {

struct SynthJob {
  std::size_t len;   // samples, 1..64
  std::size_t top;   // harmonics 1..top are summed
  const float* cos_t;  // per sample: cos and sin of the fundamental's phase; 64 entries readable
  const float* sin_t;
  const float* amp0;  // per harmonic: amplitude at the block's start and (when ramping) its end
  const float* amp1;
  const float* pc;  // per harmonic: cosine and sine of its phase offset
  const float* ps;
  float gain0, gain1;  // the voice amplitude across the block
  bool ramp;           // harmonic amplitudes move from amp0 to amp1; else held at amp1
};

// out[i] = gain(i) x sum_h c_h(i) (pc_h sin(h theta_i) + ps_h cos(h theta_i)), i < len.
void synth_harmonics_scalar(const SynthJob& job, float* out) noexcept;
// The same; when ramping, only the harmonics up to the highest one whose amplitude changes by
// more than 0.0002 move, the ones above keep amp0. Only on processors with AVX2 and FMA.
void synth_harmonics_avx2(const SynthJob& job, float* out) noexcept;

// sin and cos of 2 pi x from quarter-wave polynomials (odd degree 9, even degree 8), for phases
// in turns within [-2^22, 2^22]. Branch-free, so that loops over samples vectorise.
inline void sincos_turns(float x, float& s, float& c) noexcept {
  // Outside that range (or not a number) the phase reads as 0: the conversion below is then
  // defined, and such a voice is silenced by its caller anyway.
  const float xs = x > -4194304.0f && x < 4194304.0f ? x : 0.0f;
  const float xh = xs + 0.5f;
  float fl = static_cast<float>(static_cast<std::int32_t>(xh));
  fl = fl > xh ? fl - 1.0f : fl;
  const float r = xs - fl;  // [-0.5, 0.5]
  // Sine: fold into [-0.25, 0.25] turns.
  const float rs = r > 0.25f ? 0.5f - r : (r < -0.25f ? -0.5f - r : r);
  const float u = util::kTwoPiF * rs;
  const float u2 = u * u;
  s = u * (1.0f + u2 * (-1.0f / 6.0f + u2 * (1.0f / 120.0f + u2 * (-1.0f / 5040.0f + u2 * (1.0f / 362880.0f)))));
  // Cosine: |r| folded into [0, 0.25] with the sign of the half it came from.
  const float a0 = r < 0.0f ? -r : r;
  const bool far = a0 > 0.25f;
  const float a = far ? 0.5f - a0 : a0;
  const float v = util::kTwoPiF * a;
  const float v2 = v * v;
  const float cp = 1.0f + v2 * (-0.5f + v2 * (1.0f / 24.0f + v2 * (-1.0f / 720.0f + v2 * (1.0f / 40320.0f))));
  c = far ? -cp : cp;
}

}  // namespace tessaline_core::stream::winds
