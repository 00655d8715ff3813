// The AVX2 kernels. Only this file is compiled for AVX2 (per function), and its functions are
// called only after the run-time check in kernels.cpp. No fused multiply-add, so the products
// round exactly as in the generic kernels.
#include <immintrin.h>

#include "tessaline-core/stream/conv/kernels.hpp"

// The small helpers need the attribute as well as the kernels, because the AVX intrinsics can be
// inlined only into functions whose target includes them. Code without it keeps the build's own
// instruction set.
#define TARGET_AVX2 __attribute__((target("avx2,fma")))

namespace tessaline_core::stream::conv::detail {
namespace {

// h · x for four bins: duplicate h's real and imaginary parts, swap x's, and combine the two
// products with one add-subtract (subtract in real lanes, add in imaginary lanes).
TARGET_AVX2 inline __m256 cmul4(__m256 h, __m256 x) {
  // For h = 1 + 2i and x = 3 + 4i: hr = (1, 1), hi = (2, 2) and xs = (4, 3), so the products are
  // (3, 4) and (8, 6), and the add-subtract gives (3 − 8, 4 + 6) = (−5, 10).
  __m256 hr = _mm256_moveldup_ps(h);
  __m256 hi = _mm256_movehdup_ps(h);
  // The permute works inside each 128-bit half, which is enough because a bin never straddles the
  // two halves.
  __m256 xs = _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm256_addsub_ps(_mm256_mul_ps(hr, x), _mm256_mul_ps(hi, xs));
}

// The same for one bin in the low half of a 128-bit register.
TARGET_AVX2 inline __m128 cmul1(__m128 h, __m128 x) {
  __m128 hr = _mm_moveldup_ps(h);
  __m128 hi = _mm_movehdup_ps(h);
  __m128 xs = _mm_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_addsub_ps(_mm_mul_ps(hr, x), _mm_mul_ps(hi, xs));
}

// Reads exactly one bin, its two floats moved as one 64-bit value, and zeroes the upper half. The
// load needs no alignment.
TARGET_AVX2 inline __m128 load1(const float* p) {
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}

// Writes the low two floats only, so the last bin can be updated without touching what follows it.
TARGET_AVX2 inline void store1(float* p, __m128 v) {
  _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v));
}

}  // namespace

TARGET_AVX2 void mac_avx2(float* acc, const float* h, const float* x, std::size_t bins) noexcept {
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    const std::size_t f = 2 * k;
    __m256 p = cmul4(_mm256_loadu_ps(h + f), _mm256_loadu_ps(x + f));
    _mm256_storeu_ps(acc + f, _mm256_add_ps(_mm256_loadu_ps(acc + f), p));
  }
  // At most three bins are left. A 256-bit load here could run past the arrays: with 65 bins the
  // last one sits at floats 128 and 129, and eight floats from there would end at 135.
  for (; k < bins; ++k) {
    const std::size_t f = 2 * k;
    store1(acc + f, _mm_add_ps(load1(acc + f), cmul1(load1(h + f), load1(x + f))));
  }
}

TARGET_AVX2 void mac_pair_avx2(float* acc1, float* acc2, const float* h1, const float* h2,
                               const float* x, std::size_t bins) noexcept {
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    const std::size_t f = 2 * k;
    // x is loaded once for both responses. acc1 is stored before h2 and acc2 are read, so acc1
    // must not overlap either of them.
    __m256 xv = _mm256_loadu_ps(x + f);
    _mm256_storeu_ps(acc1 + f,
                     _mm256_add_ps(_mm256_loadu_ps(acc1 + f), cmul4(_mm256_loadu_ps(h1 + f), xv)));
    _mm256_storeu_ps(acc2 + f,
                     _mm256_add_ps(_mm256_loadu_ps(acc2 + f), cmul4(_mm256_loadu_ps(h2 + f), xv)));
  }
  for (; k < bins; ++k) {
    const std::size_t f = 2 * k;
    __m128 xv = load1(x + f);
    store1(acc1 + f, _mm_add_ps(load1(acc1 + f), cmul1(load1(h1 + f), xv)));
    store1(acc2 + f, _mm_add_ps(load1(acc2 + f), cmul1(load1(h2 + f), xv)));
  }
}

TARGET_AVX2 void mac_2x2_avx2(float* acc1, float* acc2, const float* h11, const float* h12,
                              const float* h21, const float* h22, const float* x1, const float* x2,
                              std::size_t bins) noexcept {
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    const std::size_t f = 2 * k;
    __m256 a = _mm256_loadu_ps(x1 + f);
    __m256 b = _mm256_loadu_ps(x2 + f);
    // The two products are added together first and then to the accumulator, while the generic
    // path adds them to it one after the other; this grouping can change the last bits.
    __m256 s1 =
        _mm256_add_ps(cmul4(_mm256_loadu_ps(h11 + f), a), cmul4(_mm256_loadu_ps(h21 + f), b));
    __m256 s2 =
        _mm256_add_ps(cmul4(_mm256_loadu_ps(h12 + f), a), cmul4(_mm256_loadu_ps(h22 + f), b));
    _mm256_storeu_ps(acc1 + f, _mm256_add_ps(_mm256_loadu_ps(acc1 + f), s1));
    _mm256_storeu_ps(acc2 + f, _mm256_add_ps(_mm256_loadu_ps(acc2 + f), s2));
  }
  for (; k < bins; ++k) {
    const std::size_t f = 2 * k;
    __m128 a = load1(x1 + f);
    __m128 b = load1(x2 + f);
    __m128 s1 = _mm_add_ps(cmul1(load1(h11 + f), a), cmul1(load1(h21 + f), b));
    __m128 s2 = _mm_add_ps(cmul1(load1(h12 + f), a), cmul1(load1(h22 + f), b));
    store1(acc1 + f, _mm_add_ps(load1(acc1 + f), s1));
    store1(acc2 + f, _mm_add_ps(load1(acc2 + f), s2));
  }
}

TARGET_AVX2 float dot_avx2(const float* a, const float* b, std::size_t n) noexcept {
  std::size_t j = 0;
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  for (; j + 16 <= n; j += 16) {
    s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j)));
    s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_loadu_ps(a + j + 8), _mm256_loadu_ps(b + j + 8)));
  }
  // Sixteen partial sums shrink by halves: 16 to 8 here, 8 to 4 by adding the upper 128 bits to
  // the lower, 4 to 2 with movehl and 2 to 1 with movehdup.
  __m256 s = _mm256_add_ps(s0, s1);
  __m128 q = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  q = _mm_add_ps(q, _mm_movehl_ps(q, q));
  q = _mm_add_ss(q, _mm_movehdup_ps(q));
  float r = _mm_cvtss_f32(q);
  // Up to fifteen products are left; for n below 16 this loop does all the work, starting from r =
  // 0.
  for (; j < n; ++j) r += a[j] * b[j];
  return r;
}

TARGET_AVX2 void correlate_avx2(const float* x, const float* w, std::size_t taps, float* out,
                                std::size_t n) noexcept {
  std::size_t k = 0;
  // Thirty-two outputs at a time in four independent sums, one output a lane.
  for (; k + 32 <= n; k += 32) {
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    const float* xp = x + k;
    // One broadcast tap meets a window of x that slides by one float per tap, so each output stays
    // in its own lane and needs no horizontal add at the end. The loads must be the unaligned kind
    // because xp + i moves in steps of one float.
    for (std::size_t i = 0; i < taps; ++i) {
      const __m256 wi = _mm256_broadcast_ss(w + i);
      s0 = _mm256_add_ps(s0, _mm256_mul_ps(wi, _mm256_loadu_ps(xp + i)));
      s1 = _mm256_add_ps(s1, _mm256_mul_ps(wi, _mm256_loadu_ps(xp + i + 8)));
      s2 = _mm256_add_ps(s2, _mm256_mul_ps(wi, _mm256_loadu_ps(xp + i + 16)));
      s3 = _mm256_add_ps(s3, _mm256_mul_ps(wi, _mm256_loadu_ps(xp + i + 24)));
    }
    _mm256_storeu_ps(out + k, s0);
    _mm256_storeu_ps(out + k + 8, s1);
    _mm256_storeu_ps(out + k + 16, s2);
    _mm256_storeu_ps(out + k + 24, s3);
  }
  // For n = 45 the first loop writes 32 outputs, this one 8 and the scalar loop the last 5. No
  // loop reads beyond x[n + taps − 2], so x needs no padding.
  for (; k + 8 <= n; k += 8) {
    __m256 s0 = _mm256_setzero_ps();
    for (std::size_t i = 0; i < taps; ++i)
      s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_broadcast_ss(w + i), _mm256_loadu_ps(x + k + i)));
    _mm256_storeu_ps(out + k, s0);
  }
  for (; k < n; ++k) {
    float s = 0.0f;
    for (std::size_t i = 0; i < taps; ++i) s += w[i] * x[k + i];
    out[k] = s;
  }
}

}  // namespace tessaline_core::stream::conv::detail
