// The AVX2 form of the four-oscillator loop: the four states in one register pair, stepped with
// plain multiplies and adds (no FMA) in the portable form's order; the lanes still reach each
// sample one after the other, in lane order.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "tessaline-core/render/voice_kernels.hpp"

namespace tessaline_core::render::detail {

__attribute__((target("avx2"))) void run_four_avx2(FourOscs& o, std::span<double> out) noexcept {
  __m256d zr = _mm256_loadu_pd(o.re.data()), zi = _mm256_loadu_pd(o.im.data());
  const __m256d sr = _mm256_loadu_pd(o.cr.data()), si = _mm256_loadu_pd(o.ci.data());
  // Stretches between the lanes' ends, each with its own mask of the lanes still active.
  for (std::size_t k = 0; k < out.size();) {
    std::size_t next = out.size();
    alignas(32) std::uint64_t bits[4];
    for (std::size_t j = 0; j < 4; ++j) {
      bits[j] = k < o.active[j] ? ~std::uint64_t{0} : 0;
      if (k < o.active[j]) next = std::min(next, o.active[j]);
    }
    const __m256d mask = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(bits)));
    for (; k < next; ++k) {
      const __m256d shown = _mm256_and_pd(zi, mask);
      const __m128d low = _mm256_castpd256_pd128(shown), high = _mm256_extractf128_pd(shown, 1);
      double s = out[k];
      s += _mm_cvtsd_f64(low);
      s += _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
      s += _mm_cvtsd_f64(high);
      s += _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
      out[k] = s;
      const __m256d re = _mm256_sub_pd(_mm256_mul_pd(zr, sr), _mm256_mul_pd(zi, si));
      const __m256d im = _mm256_add_pd(_mm256_mul_pd(zr, si), _mm256_mul_pd(zi, sr));
      zr = re;
      zi = im;
    }
  }
  _mm256_storeu_pd(o.re.data(), zr);
  _mm256_storeu_pd(o.im.data(), zi);
}

}  // namespace tessaline_core::render::detail
