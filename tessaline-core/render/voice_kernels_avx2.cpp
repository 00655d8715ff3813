// The AVX2 form of the four-oscillator loop: the four states in one register pair, stepped with
// plain multiplies and adds (no FMA) in the portable form's order; the lanes still reach each
// sample one after the other, in lane order.
#include <immintrin.h>

#include "tessaline-core/render/voice_kernels.hpp"

namespace tessaline_core::render::detail {

__attribute__((target("avx2"))) void run_four_avx2(FourOscs& o, std::span<double> out) noexcept {
  __m256d zr = _mm256_loadu_pd(o.re.data()), zi = _mm256_loadu_pd(o.im.data());
  const __m256d sr = _mm256_loadu_pd(o.cr.data()), si = _mm256_loadu_pd(o.ci.data());
  for (double& sample : out) {
    const __m128d low = _mm256_castpd256_pd128(zi), high = _mm256_extractf128_pd(zi, 1);
    double s = sample;
    s += _mm_cvtsd_f64(low);
    s += _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
    s += _mm_cvtsd_f64(high);
    s += _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
    sample = s;
    const __m256d re = _mm256_sub_pd(_mm256_mul_pd(zr, sr), _mm256_mul_pd(zi, si));
    const __m256d im = _mm256_add_pd(_mm256_mul_pd(zr, si), _mm256_mul_pd(zi, sr));
    zr = re;
    zi = im;
  }
  _mm256_storeu_pd(o.re.data(), zr);
  _mm256_storeu_pd(o.im.data(), zi);
}

}  // namespace tessaline_core::render::detail
