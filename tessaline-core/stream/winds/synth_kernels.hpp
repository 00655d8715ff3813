#pragma once
// The per-sample harmonic sum of one voice over one control block (at most 64 samples), in two
// forms: the portable one rotates phasors; the AVX2+FMA one runs Clenshaw's recurrence eight
// samples at a time. Sound thread, no allocation.
#include <cstddef>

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

// sin and cos of 2 pi x (x in turns) from quarter-wave polynomials.
void sincos_turns(float x, float& s, float& c) noexcept;

}  // namespace tessaline_core::stream::winds
