// The vector harmonic sum. Built for AVX2+FMA whatever the rest of the build targets; only
// called after the processor has been checked for both.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/stream/winds/synth_kernels.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"

namespace tessaline_core::stream::winds {

__attribute__((target("avx2,fma"))) void synth_harmonics_avx2(const SynthJob& job, float* out) noexcept {
  std::size_t top = job.top;
  std::size_t ramp_top = 0;
  if (job.ramp) {
    for (std::size_t h = top; h > 0; --h) {
      if (std::abs(job.amp1[h - 1] - job.amp0[h - 1]) > 0.0002f) {
        ramp_top = h;
        break;
      }
    }
  }
  const float inv_len = 1.0f / static_cast<float>(job.len);
  const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 g0 = _mm256_set1_ps(job.gain0);
  const __m256 dg = _mm256_set1_ps(job.gain1 - job.gain0);
  for (std::size_t i = 0; i < job.len; i += 8) {
    const __m256 r = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), lane), _mm256_set1_ps(inv_len));
    const __m256 ct = _mm256_loadu_ps(job.cos_t + i);
    const __m256 st = _mm256_loadu_ps(job.sin_t + i);
    const __m256 c2 = _mm256_add_ps(ct, ct);
    __m256 a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps();
    __m256 b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps();
    for (std::size_t h = top; h > 0; --h) {
      __m256 c;
      if (job.ramp) {
        const float from = job.amp0[h - 1];
        if (h <= ramp_top) {
          c = _mm256_fmadd_ps(_mm256_set1_ps(job.amp1[h - 1] - from), r, _mm256_set1_ps(from));
        } else {
          c = _mm256_set1_ps(from);
        }
      } else {
        c = _mm256_set1_ps(job.amp1[h - 1]);
      }
      const __m256 alpha = _mm256_mul_ps(c, _mm256_set1_ps(job.pc[h - 1]));
      const __m256 beta = _mm256_mul_ps(c, _mm256_set1_ps(job.ps[h - 1]));
      const __m256 an = _mm256_sub_ps(_mm256_fmadd_ps(c2, a1, alpha), a2);
      const __m256 bn = _mm256_sub_ps(_mm256_fmadd_ps(c2, b1, beta), b2);
      a2 = a1;
      a1 = an;
      b2 = b1;
      b1 = bn;
    }
    // sum alpha_h sin(h t) = b1 sin t; sum beta_h cos(h t) = b1 cos t - b2.
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(st, a1), _mm256_fmsub_ps(ct, b1, b2));
    const __m256 y = _mm256_mul_ps(_mm256_fmadd_ps(dg, r, g0), sum);
    if (i + 8 <= job.len) {
      _mm256_storeu_ps(out + i, y);
    } else {
      alignas(32) float tmp[8];
      _mm256_store_ps(tmp, y);
      std::copy_n(tmp, job.len - i, out + i);
    }
  }
}

// The output low-pass with its feed-forward half eight samples at a time, in the scalar form's
// order of operations (no fused products), so both forms give the same samples.
__attribute__((target("avx2,fma"))) void WindsEngine::apply_lp16k_avx2(std::size_t side, std::size_t n) {
  float* s = &lp_state_[4 * side];
  const float* in = lp_in_[side].data();
  float* out = mix_[side].data();
  alignas(32) float ff[kBlock];
  const __m256 b0 = _mm256_set1_ps(lp_b0_), b1 = _mm256_set1_ps(lp_b1_);
  std::size_t i = 0;
  // The first two samples reach back into the memories.
  for (; i < std::min<std::size_t>(n, 2); ++i) {
    const float x1 = i == 0 ? s[0] : in[0];
    const float x2 = i == 0 ? s[1] : s[0];
    ff[i] = lp_b0_ * in[i] + lp_b1_ * x1 + lp_b0_ * x2;
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(in + i);
    const __m256 x1 = _mm256_loadu_ps(in + i - 1);
    const __m256 x2 = _mm256_loadu_ps(in + i - 2);
    _mm256_storeu_ps(ff + i, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b0, x), _mm256_mul_ps(b1, x1)), _mm256_mul_ps(b0, x2)));
  }
  for (; i < n; ++i) ff[i] = lp_b0_ * in[i] + lp_b1_ * in[i - 1] + lp_b0_ * in[i - 2];
  float y1 = s[2], y2 = s[3];
  for (std::size_t k = 0; k < n; ++k) {
    const float y = ff[k] - lp_a1_ * y1 - lp_a2_ * y2;
    y2 = y1;
    y1 = y;
    out[k] += y;
  }
  const float nx1 = n >= 1 ? in[n - 1] : s[0];
  const float nx2 = n >= 2 ? in[n - 2] : (n == 1 ? s[0] : s[1]);
  s[0] = nx1;
  s[1] = nx2;
  s[2] = y1;
  s[3] = y2;
}

}  // namespace tessaline_core::stream::winds
