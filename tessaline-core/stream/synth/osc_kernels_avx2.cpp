// The AVX2 forms of the oscillator kernels. Only this file is built for AVX2; the dispatchers in
// osc_kernels.cpp choose it at run time. Plain multiplies and adds (no FMA) in the portable
// form's order, lane for lane, so both give the same bits.
#include <immintrin.h>

#include <algorithm>

#include "tessaline-core/stream/synth/osc_kernels.hpp"

namespace tessaline_core::stream::synth::detail {

namespace {

struct V8 {
  __m256 re, im;
};

__attribute__((target("avx2"))) inline V8 load(const Lanes& l) noexcept {
  return {_mm256_load_ps(l.re), _mm256_load_ps(l.im)};
}

__attribute__((target("avx2"))) inline V8 step(V8 l, __m256 sr, __m256 si) noexcept {
  const __m256 re = _mm256_sub_ps(_mm256_mul_ps(l.re, sr), _mm256_mul_ps(l.im, si));
  const __m256 im = _mm256_add_ps(_mm256_mul_ps(l.re, si), _mm256_mul_ps(l.im, sr));
  return {re, im};
}

__attribute__((target("avx2"))) inline void store(Lanes& l, V8 v) noexcept {
  _mm256_store_ps(l.re, v.re);
  _mm256_store_ps(l.im, v.im);
}

}  // namespace

__attribute__((target("avx2"))) Complex add_osc_avx2(Complex z, const Powers& p, Complex s,
                                                      std::span<float> buffer) noexcept {
  const std::size_t n = buffer.size();
  if (n == 0) return z;
  Lanes start = lanes_of(z, s);
  V8 l = load(start);
  const __m256 sr = _mm256_set1_ps(static_cast<float>(p.step8.re));
  const __m256 si = _mm256_set1_ps(static_cast<float>(p.step8.im));
  const std::size_t whole = n / 8 * 8;
  float* out = buffer.data();
  for (std::size_t j = 0; j < whole; j += 8) {
    _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_loadu_ps(out + j), l.im));
    l = step(l, sr, si);
  }
  store(start, l);
  for (std::size_t k = 0; whole + k < n; ++k) out[whole + k] += start.im[k];
  return mul(z, p.step_n);
}

__attribute__((target("avx2"))) Complex add_osc_stereo_avx2(Complex z, const Powers& p, Complex s, float w,
                                                             float u, float v, std::span<float> b1,
                                                             std::span<float> b2) noexcept {
  const std::size_t n = std::min(b1.size(), b2.size());
  if (n == 0) return mul(z, p.step_n);
  Lanes start = lanes_of(z, s);
  V8 l = load(start);
  const __m256 sr = _mm256_set1_ps(static_cast<float>(p.step8.re));
  const __m256 si = _mm256_set1_ps(static_cast<float>(p.step8.im));
  const __m256 vw = _mm256_set1_ps(w), vu = _mm256_set1_ps(u), vv = _mm256_set1_ps(v);
  const std::size_t whole = n / 8 * 8;
  float* o1 = b1.data();
  float* o2 = b2.data();
  for (std::size_t j = 0; j < whole; j += 8) {
    _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_loadu_ps(o1 + j), _mm256_mul_ps(vw, l.im)));
    const __m256 r = _mm256_add_ps(_mm256_mul_ps(vu, l.im), _mm256_mul_ps(vv, l.re));
    _mm256_storeu_ps(o2 + j, _mm256_add_ps(_mm256_loadu_ps(o2 + j), r));
    l = step(l, sr, si);
  }
  store(start, l);
  for (std::size_t k = 0; whole + k < n; ++k) {
    o1[whole + k] += w * start.im[k];
    o2[whole + k] += u * start.im[k] + v * start.re[k];
  }
  return mul(z, p.step_n);
}

__attribute__((target("avx2"))) void add_osc_pair_avx2(PairMember& a, PairMember& b, bool stereo,
                                                        std::span<float> b1, std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  if (n > 0) {
    Lanes sa = lanes_of(a.z, a.s), sb = lanes_of(b.z, b.s);
    V8 la = load(sa), lb = load(sb);
    const __m256 ar = _mm256_set1_ps(static_cast<float>(a.p.step8.re));
    const __m256 ai = _mm256_set1_ps(static_cast<float>(a.p.step8.im));
    const __m256 br = _mm256_set1_ps(static_cast<float>(b.p.step8.re));
    const __m256 bi = _mm256_set1_ps(static_cast<float>(b.p.step8.im));
    const __m256 aw = _mm256_set1_ps(a.w), au = _mm256_set1_ps(a.u), av = _mm256_set1_ps(a.v);
    const __m256 bw = _mm256_set1_ps(b.w), bu = _mm256_set1_ps(b.u), bv = _mm256_set1_ps(b.v);
    const std::size_t whole = n / 8 * 8;
    float* o1 = b1.data();
    float* o2 = b2.data();
    for (std::size_t j = 0; j < whole; j += 8) {
      if (stereo) {
        const __m256 x = _mm256_add_ps(_mm256_mul_ps(aw, la.im), _mm256_mul_ps(bw, lb.im));
        _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_loadu_ps(o1 + j), x));
        const __m256 ya = _mm256_add_ps(_mm256_mul_ps(au, la.im), _mm256_mul_ps(av, la.re));
        const __m256 yb = _mm256_add_ps(_mm256_mul_ps(bu, lb.im), _mm256_mul_ps(bv, lb.re));
        _mm256_storeu_ps(o2 + j, _mm256_add_ps(_mm256_loadu_ps(o2 + j), _mm256_add_ps(ya, yb)));
      } else {
        _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_loadu_ps(o1 + j), _mm256_add_ps(la.im, lb.im)));
      }
      la = step(la, ar, ai);
      lb = step(lb, br, bi);
    }
    store(sa, la);
    store(sb, lb);
    for (std::size_t k = 0; whole + k < n; ++k) {
      const std::size_t at = whole + k;
      if (stereo) {
        o1[at] += a.w * sa.im[k] + b.w * sb.im[k];
        o2[at] += (a.u * sa.im[k] + a.v * sa.re[k]) + (b.u * sb.im[k] + b.v * sb.re[k]);
      } else {
        o1[at] += sa.im[k] + sb.im[k];
      }
    }
  }
  a.z = mul(a.z, a.p.step_n);
  b.z = mul(b.z, b.p.step_n);
}

__attribute__((target("avx2"))) void land_gains_avx2(float* gains, const float* targets, float c,
                                                      std::span<float> out, std::size_t m) noexcept {
  if (m == 0) return;
  const std::size_t ramps = std::min<std::size_t>(out.size() / m, 8);
  alignas(32) float g_in[8] = {}, t_in[8] = {}, row[8];
  for (std::size_t j = 0; j < ramps; ++j) {
    g_in[j] = gains[j];
    t_in[j] = targets[j];
  }
  __m256 g = _mm256_load_ps(g_in);
  const __m256 t = _mm256_load_ps(t_in);
  const __m256 vc = _mm256_set1_ps(c);
  for (std::size_t k = 0; k < m; ++k) {
    g = _mm256_add_ps(g, _mm256_mul_ps(vc, _mm256_sub_ps(t, g)));
    _mm256_store_ps(row, g);
    for (std::size_t j = 0; j < ramps; ++j) out[j * m + k] = row[j];
  }
  _mm256_store_ps(row, g);
  for (std::size_t j = 0; j < ramps; ++j) gains[j] = row[j];
}

}  // namespace tessaline_core::stream::synth::detail
