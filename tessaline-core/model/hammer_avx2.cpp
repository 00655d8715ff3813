// The AVX2 form of the hammer's mode step. Only this file is built for AVX2; strike() chooses it
// at run time. Plain multiplies and adds (no FMA) in the portable form's order, so both give the
// same bits.
#include <immintrin.h>

#include "tessaline-core/model/hammer_modes.hpp"

namespace tessaline_core::hammer::detail {

__attribute__((target("avx2"))) double step_avx2(Modes& m, double force) noexcept {
  const __m256d f = _mm256_set1_pd(force);
  __m256d lanes = _mm256_setzero_pd();
  for (std::size_t g = 0; g < m.padded; g += kLanes) {
    const __m256d d = _mm256_loadu_pd(&m.damp[g]);
    const __m256d e = _mm256_loadu_pd(&m.e[g]);
    const __m256d c = _mm256_loadu_pd(&m.c[g]);
    const __m256d s = _mm256_loadu_pd(&m.s[g]);
    const __m256d v0 = _mm256_loadu_pd(&m.v[g]);
    const __m256d rest = _mm256_mul_pd(_mm256_loadu_pd(&m.load[g]), f);
    const __m256d dev = _mm256_sub_pd(_mm256_loadu_pd(&m.y[g]), rest);
    const __m256d a = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(d, dev), v0), _mm256_loadu_pd(&m.inv_wd[g]));
    const __m256d y = _mm256_add_pd(
        _mm256_mul_pd(e, _mm256_add_pd(_mm256_mul_pd(dev, c), _mm256_mul_pd(a, s))), rest);
    const __m256d pull = _mm256_add_pd(_mm256_mul_pd(d, a), _mm256_mul_pd(dev, _mm256_loadu_pd(&m.wd[g])));
    const __m256d v = _mm256_mul_pd(e, _mm256_sub_pd(_mm256_mul_pd(v0, c), _mm256_mul_pd(pull, s)));
    _mm256_storeu_pd(&m.y[g], y);
    _mm256_storeu_pd(&m.v[g], v);
    lanes = _mm256_add_pd(lanes, _mm256_mul_pd(_mm256_loadu_pd(&m.phi[g]), y));
  }
  // (l0 + l2) + (l1 + l3), as the portable form adds them.
  const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(lanes), _mm256_extractf128_pd(lanes, 1));
  return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

}  // namespace tessaline_core::hammer::detail
