/*
 * Multiplies complex spectra into accumulators and computes dot products and correlations,
 * choosing between an AVX2 path and a generic path at each public call. The functions that take
 * spans cut them to whole bins first; the detail kernels get raw pointers and a count and check no
 * lengths. The choice combines one process-wide atomic with a cached processor check, so a change
 * made through set_kernels applies to calls that start after it. The generic kernels use SSE2 when
 * the build has it and finish the remainder in scalar loops.
 */
#include "tessaline-core/stream/conv/kernels.hpp"

#include <algorithm>
#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaline_core::stream::conv {
namespace {

std::atomic<KernelChoice> g_choice{KernelChoice::automatic};

// Compares with generic alone, so automatic and avx2 act alike here, and the processor check still
// has the last word.
bool use_avx2() noexcept {
  // Relaxed is enough: the choice only selects between two paths that compute the same thing.
  return g_choice.load(std::memory_order_relaxed) != KernelChoice::generic && cpu_has_avx2();
}

// Two floats make a bin and an odd float at the end is dropped: 131 floats give 65 bins.
std::size_t bins_of(std::size_t floats) noexcept { return floats / 2; }

}  // namespace

void set_kernels(KernelChoice choice) noexcept {
  g_choice.store(choice, std::memory_order_relaxed);
}

bool cpu_has_avx2() noexcept {
  // The processor is asked on the first call alone; threads that arrive together wait for that one
  // result.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool avx2_kernels_active() noexcept { return use_avx2(); }

namespace detail {

void mac_generic(float* acc, const float* h, const float* x, std::size_t bins) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  // Four bins per step: de-interleave real and imaginary lanes, multiply, interleave back.
  for (; k + 4 <= bins; k += 4) {
    const float* hp = h + 2 * k;
    const float* xp = x + 2 * k;
    float* ap = acc + 2 * k;
    __m128 h0 = _mm_loadu_ps(hp), h1 = _mm_loadu_ps(hp + 4);
    __m128 x0 = _mm_loadu_ps(xp), x1 = _mm_loadu_ps(xp + 4);
    // h0 holds two bins as re, im, re, im and h1 the next two; the 2,0,2,0 shuffle picks the even
    // lanes (real parts), 3,1,3,1 the odd ones.
    __m128 hr = _mm_shuffle_ps(h0, h1, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 hi = _mm_shuffle_ps(h0, h1, _MM_SHUFFLE(3, 1, 3, 1));
    __m128 xr = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 xi = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1));
    // For h = 1 + 2i and x = 3 + 4i the lane gets re = 3 − 8 = −5 and im = 4 + 6 = 10.
    __m128 re = _mm_sub_ps(_mm_mul_ps(hr, xr), _mm_mul_ps(hi, xi));
    __m128 im = _mm_add_ps(_mm_mul_ps(hr, xi), _mm_mul_ps(hi, xr));
    // Back to stored order: lo is re0 im0 re1 im1, up is re2 im2 re3 im3.
    __m128 lo = _mm_unpacklo_ps(re, im);
    __m128 up = _mm_unpackhi_ps(re, im);
    _mm_storeu_ps(ap, _mm_add_ps(_mm_loadu_ps(ap), lo));
    _mm_storeu_ps(ap + 4, _mm_add_ps(_mm_loadu_ps(ap + 4), up));
  }
#endif
  // Spectra of B + 1 bins leave one bin over when B is a multiple of 4: 65 bins take 16 steps of
  // four and then this loop once. Without SSE2 it does all the bins.
  for (; k < bins; ++k) {
    const float hr = h[2 * k], hi = h[2 * k + 1];
    const float xr = x[2 * k], xi = x[2 * k + 1];
    acc[2 * k] += hr * xr - hi * xi;
    acc[2 * k + 1] += hr * xi + hi * xr;
  }
}

float dot_generic(const float* a, const float* b, std::size_t n) noexcept {
  std::size_t j = 0;
#if defined(__SSE2__)
  // Two independent 4-lane sums keep the adder busy.
  __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
  for (; j + 8 <= n; j += 8) {
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + j), _mm_loadu_ps(b + j)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + j + 4), _mm_loadu_ps(b + j + 4)));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(s0, s1));
  // Lanes are added in neighbouring pairs; dot_avx2 groups its sums differently, so the two may
  // differ in the last bits.
  float s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
  float s = 0.0f;
#endif
  for (; j < n; ++j) s += a[j] * b[j];
  return s;
}

// Overwrites out, where the mac kernels accumulate; zero taps give zeros. The weights run forwards
// along x, so a caller that wants a convolution passes its taps reversed.
void correlate_generic(const float* x, const float* w, std::size_t taps, float* out, std::size_t n) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  // Sixteen outputs at a time in four independent sums, one output a lane.
  for (; k + 16 <= n; k += 16) {
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    const float* xp = x + k;
    // Each pass adds one tap to sixteen outputs, so a lane sums in the same order of i as the
    // scalar loop. The furthest read is x[k + taps + 14], inside the n + taps − 1 samples because
    // k + 16 <= n.
    for (std::size_t i = 0; i < taps; ++i) {
      const __m128 wi = _mm_set1_ps(w[i]);
      s0 = _mm_add_ps(s0, _mm_mul_ps(wi, _mm_loadu_ps(xp + i)));
      s1 = _mm_add_ps(s1, _mm_mul_ps(wi, _mm_loadu_ps(xp + i + 4)));
      s2 = _mm_add_ps(s2, _mm_mul_ps(wi, _mm_loadu_ps(xp + i + 8)));
      s3 = _mm_add_ps(s3, _mm_mul_ps(wi, _mm_loadu_ps(xp + i + 12)));
    }
    _mm_storeu_ps(out + k, s0);
    _mm_storeu_ps(out + k + 4, s1);
    _mm_storeu_ps(out + k + 8, s2);
    _mm_storeu_ps(out + k + 12, s3);
  }
#endif
  for (; k < n; ++k) {
    float s = 0.0f;
    for (std::size_t i = 0; i < taps; ++i) s += w[i] * x[k + i];
    out[k] = s;
  }
}

}  // namespace detail

void mac(std::span<float> acc, std::span<const float> h, std::span<const float> x) noexcept {
  // Taking the shortest span lets an accumulator carry padding: Late allocates acc_ with stride_
  // floats, while its spectra are 2 * (block_ + 1) floats long.
  const std::size_t bins = bins_of(std::min({acc.size(), h.size(), x.size()}));
  if (use_avx2()) {
    detail::mac_avx2(acc.data(), h.data(), x.data(), bins);
  } else {
    detail::mac_generic(acc.data(), h.data(), x.data(), bins);
  }
}

void mac_pair(std::span<float> acc1, std::span<float> acc2, std::span<const float> h1,
              std::span<const float> h2, std::span<const float> x) noexcept {
  // The joint pass has a single length, so a short h1 shortens both results here but only acc1 in
  // the generic calls below.
  if (use_avx2()) {
    const std::size_t bins =
        bins_of(std::min({acc1.size(), acc2.size(), h1.size(), h2.size(), x.size()}));
    detail::mac_pair_avx2(acc1.data(), acc2.data(), h1.data(), h2.data(), x.data(), bins);
    return;
  }
  detail::mac_generic(acc1.data(), h1.data(), x.data(),
                      bins_of(std::min({acc1.size(), h1.size(), x.size()})));
  detail::mac_generic(acc2.data(), h2.data(), x.data(),
                      bins_of(std::min({acc2.size(), h2.size(), x.size()})));
}

void mac_2x2(std::span<float> acc1, std::span<float> acc2, std::span<const float> h11,
             std::span<const float> h12, std::span<const float> h21, std::span<const float> h22,
             std::span<const float> x1, std::span<const float> x2) noexcept {
  if (use_avx2()) {
    const std::size_t bins = bins_of(std::min({acc1.size(), acc2.size(), h11.size(), h12.size(),
                                               h21.size(), h22.size(), x1.size(), x2.size()}));
    detail::mac_2x2_avx2(acc1.data(), acc2.data(), h11.data(), h12.data(), h21.data(), h22.data(),
                         x1.data(), x2.data(), bins);
    return;
  }
  // The indices read input, then output: h21 carries x2 into acc1, and h12 carries x1 into acc2.
  detail::mac_generic(acc1.data(), h11.data(), x1.data(),
                      bins_of(std::min({acc1.size(), h11.size(), x1.size()})));
  detail::mac_generic(acc1.data(), h21.data(), x2.data(),
                      bins_of(std::min({acc1.size(), h21.size(), x2.size()})));
  detail::mac_generic(acc2.data(), h12.data(), x1.data(),
                      bins_of(std::min({acc2.size(), h12.size(), x1.size()})));
  detail::mac_generic(acc2.data(), h22.data(), x2.data(),
                      bins_of(std::min({acc2.size(), h22.size(), x2.size()})));
}

float dot(const float* a, const float* b, std::size_t n) noexcept {
  return use_avx2() ? detail::dot_avx2(a, b, n) : detail::dot_generic(a, b, n);
}

void correlate(const float* x, const float* w, std::size_t taps, float* out, std::size_t n) noexcept {
  if (use_avx2()) {
    detail::correlate_avx2(x, w, taps, out, n);
  } else {
    detail::correlate_generic(x, w, taps, out, n);
  }
}

}  // namespace tessaline_core::stream::conv
