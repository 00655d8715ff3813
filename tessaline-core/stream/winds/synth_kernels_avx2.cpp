// The vector harmonic sum. Built for AVX2+FMA whatever the rest of the build targets; only
// called after the processor has been checked for both.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/stream/winds/synth_kernels.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"

namespace tessaline_core::stream::winds {

namespace {

// Clenshaw's recurrence b_k = c_k + 2 cos(t) b_(k+1) - b_(k+2) for both sums over two groups of
// eight samples: four independent chains, each step one fused multiply-add on its critical path
// (the coefficient minus b_(k+2) is formed beside it).
struct Recurrences {
  __m256 a1a, a2a, b1a, b2a, a1b, a2b, b1b, b2b;

  __attribute__((target("avx2,fma"))) void clear() noexcept {
    a1a = a2a = b1a = b2a = a1b = a2b = b1b = b2b = _mm256_setzero_ps();
  }

  __attribute__((target("avx2,fma"))) void step(__m256 c2a, __m256 c2b, __m256 ca, __m256 sa, __m256 cb,
                                                __m256 sb) noexcept {
    const __m256 ana = _mm256_fmadd_ps(c2a, a1a, _mm256_sub_ps(ca, a2a));
    const __m256 bna = _mm256_fmadd_ps(c2a, b1a, _mm256_sub_ps(sa, b2a));
    const __m256 anb = _mm256_fmadd_ps(c2b, a1b, _mm256_sub_ps(cb, a2b));
    const __m256 bnb = _mm256_fmadd_ps(c2b, b1b, _mm256_sub_ps(sb, b2b));
    a2a = a1a;
    a1a = ana;
    b2a = b1a;
    b1a = bna;
    a2b = a1b;
    a1b = anb;
    b2b = b1b;
    b1b = bnb;
  }
};

}  // namespace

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
  const __m256 scale = _mm256_set1_ps(inv_len);
  // Per harmonic, the coefficients of both sums at the block's start and their change across it.
  alignas(32) float kc[32], ks[32], dc[32], ds[32];
  for (std::size_t h = 0; h < top; ++h) {
    const bool moves = job.ramp && h < ramp_top;
    const float from = job.ramp ? job.amp0[h] : job.amp1[h];
    const float d = moves ? job.amp1[h] - job.amp0[h] : 0.0f;
    kc[h] = from * job.pc[h];
    ks[h] = from * job.ps[h];
    dc[h] = d * job.pc[h];
    ds[h] = d * job.ps[h];
  }
  // Two groups of eight samples at a time. The cos/sin arrays hold 64 readable entries.
  for (std::size_t i = 0; i < job.len; i += 16) {
    const __m256 ra = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), lane), scale);
    const __m256 rb = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(i + 8)), lane), scale);
    const __m256 cta = _mm256_loadu_ps(job.cos_t + i), ctb = _mm256_loadu_ps(job.cos_t + i + 8);
    const __m256 sta = _mm256_loadu_ps(job.sin_t + i), stb = _mm256_loadu_ps(job.sin_t + i + 8);
    const __m256 c2a = _mm256_add_ps(cta, cta), c2b = _mm256_add_ps(ctb, ctb);
    Recurrences z;
    z.clear();
    std::size_t h = top;
    // Above ramp_top the coefficients hold through the block.
    for (; h > ramp_top; --h) {
      const __m256 hc = _mm256_set1_ps(kc[h - 1]), hs = _mm256_set1_ps(ks[h - 1]);
      z.step(c2a, c2b, hc, hs, hc, hs);
    }
    for (; h > 0; --h) {
      const __m256 hc = _mm256_set1_ps(kc[h - 1]), hs = _mm256_set1_ps(ks[h - 1]);
      const __m256 dhc = _mm256_set1_ps(dc[h - 1]), dhs = _mm256_set1_ps(ds[h - 1]);
      z.step(c2a, c2b, _mm256_fmadd_ps(dhc, ra, hc), _mm256_fmadd_ps(dhs, ra, hs), _mm256_fmadd_ps(dhc, rb, hc),
             _mm256_fmadd_ps(dhs, rb, hs));
    }
    // sum alpha_h sin(h t) = b1 sin t; sum beta_h cos(h t) = b1 cos t - b2.
    const __m256 ya = _mm256_mul_ps(_mm256_fmadd_ps(dg, ra, g0), _mm256_add_ps(_mm256_mul_ps(sta, z.a1a), _mm256_fmsub_ps(cta, z.b1a, z.b2a)));
    const __m256 yb = _mm256_mul_ps(_mm256_fmadd_ps(dg, rb, g0), _mm256_add_ps(_mm256_mul_ps(stb, z.a1b), _mm256_fmsub_ps(ctb, z.b1b, z.b2b)));
    alignas(32) float tmp[16];
    _mm256_store_ps(tmp, ya);
    _mm256_store_ps(tmp + 8, yb);
    std::copy_n(tmp, std::min<std::size_t>(16, job.len - i), out + i);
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
