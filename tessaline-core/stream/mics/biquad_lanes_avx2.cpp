// Eight biquad halves at once, one per AVX2 lane. Only this file is built for AVX2; callers
// choose it at run time (avx2_available). Plain multiplies and adds in the scalar order, so the
// lanes give the same bits as BiquadHalf::run.
#include <immintrin.h>

#include "tessaline-core/stream/mics/biquad_half.hpp"
#include "tessaline-core/util/transpose8_avx2.hpp"

namespace tessaline_core::stream::mics {
namespace {

using util::transpose8;

#define SORVANE_AVX2 __attribute__((target("avx2")))

struct Lanes {
  __m256 b0, b1, b2, a1, a2, z1, z2;

  SORVANE_AVX2 inline __m256 step(__m256 x) {
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(b0, x), z1);
    z1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(b1, x), _mm256_mul_ps(a1, y)), z2);
    z2 = _mm256_sub_ps(_mm256_mul_ps(b2, x), _mm256_mul_ps(a2, y));
    return y;
  }
};

}  // namespace

SORVANE_AVX2 void run_lanes_avx2(std::span<BiquadHalf* const> halves, std::span<float* const> buffers,
                                 std::size_t n) {
  const std::size_t used = halves.size() < kLanes ? halves.size() : kLanes;
  if (used == 0 || n == 0) return;
  // Unused lanes copy lane 0's coefficients and read zeros; their results are dropped.
  alignas(32) float c[7][kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    const BiquadHalf& h = *halves[k < used ? k : 0];
    const bool live = k < used;
    c[0][k] = h.b0;
    c[1][k] = h.b1;
    c[2][k] = h.b2;
    c[3][k] = h.a1;
    c[4][k] = h.a2;
    c[5][k] = live ? h.z1 : 0.0f;
    c[6][k] = live ? h.z2 : 0.0f;
  }
  Lanes v{_mm256_load_ps(c[0]), _mm256_load_ps(c[1]), _mm256_load_ps(c[2]), _mm256_load_ps(c[3]),
          _mm256_load_ps(c[4]), _mm256_load_ps(c[5]), _mm256_load_ps(c[6])};
  alignas(32) static constexpr float zeros[kLanes] = {};
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    __m256 r[8];
    for (std::size_t k = 0; k < kLanes; ++k) r[k] = _mm256_loadu_ps(k < used ? buffers[k] + j : zeros);
    transpose8(r);
    for (auto& x : r) x = v.step(x);
    transpose8(r);
    for (std::size_t k = 0; k < used; ++k) _mm256_storeu_ps(buffers[k] + j, r[k]);
  }
  alignas(32) float x[kLanes] = {};
  for (; j < n; ++j) {
    for (std::size_t k = 0; k < used; ++k) x[k] = buffers[k][j];
    _mm256_store_ps(x, v.step(_mm256_load_ps(x)));
    for (std::size_t k = 0; k < used; ++k) buffers[k][j] = x[k];
  }
  _mm256_store_ps(c[5], v.z1);
  _mm256_store_ps(c[6], v.z2);
  for (std::size_t k = 0; k < used; ++k) {
    halves[k]->z1 = c[5][k];
    halves[k]->z2 = c[6][k];
  }
}

}  // namespace tessaline_core::stream::mics
