// The AVX-512 forms of the pair and glide kernels: two phasors share one 16-lane register (the
// first in the low half), so that a step of both costs the multiplies of one. Only this file is
// built for AVX-512F; the dispatchers in osc_kernels.cpp choose it at run time. Each half does
// the AVX2 form's f32 operations in its order (no FMA), and the halves go into the sums in the
// AVX2 form's order, so the bits are the same.
#include <immintrin.h>

#include <tuple>

#include "tessaline-core/stream/synth/osc_kernels.hpp"

namespace tessaline_core::stream::synth::detail {

namespace {

struct V16 {
  __m512 re, im;
};

// Halves by vector shuffles: the intrinsics' casts leave lanes undefined, which GCC 12 warns of.
__attribute__((target("avx512f"))) inline __m512 halves(__m256 lo, __m256 hi) noexcept {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
__attribute__((target("avx512f"))) inline __m256 lo_of(__m512 x) noexcept {
  return __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7);
}
__attribute__((target("avx512f"))) inline __m256 hi_of(__m512 x) noexcept {
  return __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15);
}
__attribute__((target("avx512f"))) inline __m512 both(float a, float b) noexcept {
  return halves(_mm256_set1_ps(a), _mm256_set1_ps(b));
}

__attribute__((target("avx512f"))) inline V16 step(V16 l, __m512 sr, __m512 si) noexcept {
  const __m512 re = _mm512_sub_ps(_mm512_mul_ps(l.re, sr), _mm512_mul_ps(l.im, si));
  const __m512 im = _mm512_add_ps(_mm512_mul_ps(l.re, si), _mm512_mul_ps(l.im, sr));
  return {re, im};
}

// Two phasors in one register: lanes, step and weights, the first's in the low half.
struct Pair16 {
  Lanes sa, sb;
  V16 l;
  __m512 sr, si, w, u, v;
};

__attribute__((target("avx512f"))) inline Pair16 pair16_of(const PairMember& a, const PairMember& b) noexcept {
  Pair16 x;
  x.sa = lanes_of(a.z, a.s);
  x.sb = lanes_of(b.z, b.s);
  x.l = {halves(_mm256_load_ps(x.sa.re), _mm256_load_ps(x.sb.re)),
         halves(_mm256_load_ps(x.sa.im), _mm256_load_ps(x.sb.im))};
  x.sr = both(static_cast<float>(a.p.step8.re), static_cast<float>(b.p.step8.re));
  x.si = both(static_cast<float>(a.p.step8.im), static_cast<float>(b.p.step8.im));
  x.w = both(a.w, b.w);
  x.u = both(a.u, b.u);
  x.v = both(a.v, b.v);
  return x;
}

// Four phasors as x = (p0, p1) and y = (p2, p3). Their lane starts come out of lanes_of's f64
// operations done for the four side by side, and are then sorted into the halves.
__attribute__((target("avx512f"))) inline void pairs16_of(const PairMember& p0, const PairMember& p1,
                                                          const PairMember& p2, const PairMember& p3, Pair16& x,
                                                          Pair16& y) noexcept {
  __m256d zr = _mm256_setr_pd(p0.z.re, p1.z.re, p2.z.re, p3.z.re);
  __m256d zi = _mm256_setr_pd(p0.z.im, p1.z.im, p2.z.im, p3.z.im);
  const __m256d sr = _mm256_setr_pd(p0.s.re, p1.s.re, p2.s.re, p3.s.re);
  const __m256d si = _mm256_setr_pd(p0.s.im, p1.s.im, p2.s.im, p3.s.im);
  alignas(64) float re[32], im[32];  // lane k of phasor j at 4 k + j
  for (int k = 0; k < 8; ++k) {
    if (k > 0) {
      const __m256d r = _mm256_sub_pd(_mm256_mul_pd(zr, sr), _mm256_mul_pd(zi, si));
      zi = _mm256_add_pd(_mm256_mul_pd(zr, si), _mm256_mul_pd(zi, sr));
      zr = r;
    }
    _mm_store_ps(re + 4 * k, _mm256_cvtpd_ps(zr));
    _mm_store_ps(im + 4 * k, _mm256_cvtpd_ps(zi));
  }
  const __m512i ix = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
  const __m512i iy = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
  const __m512 re0 = _mm512_load_ps(re), re1 = _mm512_load_ps(re + 16);
  const __m512 im0 = _mm512_load_ps(im), im1 = _mm512_load_ps(im + 16);
  x.l = {_mm512_permutex2var_ps(re0, ix, re1), _mm512_permutex2var_ps(im0, ix, im1)};
  y.l = {_mm512_permutex2var_ps(re0, iy, re1), _mm512_permutex2var_ps(im0, iy, im1)};
  for (auto [q, a, b] : {std::tuple{&x, &p0, &p1}, std::tuple{&y, &p2, &p3}}) {
    q->sr = both(static_cast<float>(a->p.step8.re), static_cast<float>(b->p.step8.re));
    q->si = both(static_cast<float>(a->p.step8.im), static_cast<float>(b->p.step8.im));
    q->w = both(a->w, b->w);
    q->u = both(a->u, b->u);
    q->v = both(a->v, b->v);
  }
}

// The pair's eight samples at j: b1 += Im a + Im b (mono), or the weighted sums into b1 and b2.
__attribute__((target("avx512f"))) inline void add8(const Pair16& x, bool stereo, float* o1, float* o2) noexcept {
  if (stereo) {
    const __m512 wi = _mm512_mul_ps(x.w, x.l.im);
    const __m512 y = _mm512_add_ps(_mm512_mul_ps(x.u, x.l.im), _mm512_mul_ps(x.v, x.l.re));
    _mm256_storeu_ps(o1, _mm256_add_ps(_mm256_loadu_ps(o1), _mm256_add_ps(lo_of(wi), hi_of(wi))));
    _mm256_storeu_ps(o2, _mm256_add_ps(_mm256_loadu_ps(o2), _mm256_add_ps(lo_of(y), hi_of(y))));
  } else {
    _mm256_storeu_ps(o1, _mm256_add_ps(_mm256_loadu_ps(o1), _mm256_add_ps(lo_of(x.l.im), hi_of(x.l.im))));
  }
}

// The lanes back into memory, for the samples past the last whole eight.
__attribute__((target("avx512f"))) inline void unload(Pair16& x) noexcept {
  _mm256_store_ps(x.sa.re, lo_of(x.l.re));
  _mm256_store_ps(x.sa.im, lo_of(x.l.im));
  _mm256_store_ps(x.sb.re, hi_of(x.l.re));
  _mm256_store_ps(x.sb.im, hi_of(x.l.im));
}

template <bool Stereo>
__attribute__((target("avx512f"))) void pair_loop(Pair16& x, float* o1, float* o2, std::size_t whole) noexcept {
  for (std::size_t j = 0; j < whole; j += 8) {
    add8(x, Stereo, o1 + j, o2 + j);
    x.l = step(x.l, x.sr, x.si);
  }
}

// Two pairs (a, b) and (c, d) across two registers, x = (a, c) and y = (b, d): one product
// and sum of x and y makes both pairs' sums, and the two chains of steps keep the multipliers
// busy while each waits on its own products. Each sample adds the first pair's sum, then the
// second's.
template <bool Stereo>
__attribute__((target("avx512f"))) void two_pair_loop(Pair16& x, Pair16& y, float* o1, float* o2,
                                                      std::size_t whole) noexcept {
  for (std::size_t j = 0; j < whole; j += 8) {
    if (Stereo) {
      const __m512 s1 = _mm512_add_ps(_mm512_mul_ps(x.w, x.l.im), _mm512_mul_ps(y.w, y.l.im));
      const __m512 xa = _mm512_add_ps(_mm512_mul_ps(x.u, x.l.im), _mm512_mul_ps(x.v, x.l.re));
      const __m512 ya = _mm512_add_ps(_mm512_mul_ps(y.u, y.l.im), _mm512_mul_ps(y.v, y.l.re));
      const __m512 s2 = _mm512_add_ps(xa, ya);
      _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o1 + j), lo_of(s1)), hi_of(s1)));
      _mm256_storeu_ps(o2 + j, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o2 + j), lo_of(s2)), hi_of(s2)));
    } else {
      const __m512 s1 = _mm512_add_ps(x.l.im, y.l.im);
      _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o1 + j), lo_of(s1)), hi_of(s1)));
    }
    x.l = step(x.l, x.sr, x.si);
    y.l = step(y.l, y.sr, y.si);
  }
}

// Two gliding members' eight samples at j, each as the AVX2 form adds it: its contribution
// (from zero, so that a sum keeps the scratch's sign of zero) times its ramp, a's then b's.
template <bool Stereo>
__attribute__((target("avx512f"))) inline void glide8(const Pair16& x, const float* ra, const float* rb, float* o1,
                                                      float* o2) noexcept {
  const __m512 r = halves(_mm256_loadu_ps(ra), _mm256_loadu_ps(rb));
  const __m512 zero = _mm512_setzero_ps();
  if (Stereo) {
    const __m512 t1 = _mm512_mul_ps(r, _mm512_add_ps(zero, _mm512_mul_ps(x.w, x.l.im)));
    const __m512 y = _mm512_add_ps(_mm512_mul_ps(x.u, x.l.im), _mm512_mul_ps(x.v, x.l.re));
    const __m512 t2 = _mm512_mul_ps(_mm512_add_ps(zero, y), r);
    _mm256_storeu_ps(o1, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o1), lo_of(t1)), hi_of(t1)));
    _mm256_storeu_ps(o2, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o2), lo_of(t2)), hi_of(t2)));
  } else {
    const __m512 t1 = _mm512_mul_ps(r, _mm512_add_ps(zero, x.l.im));
    _mm256_storeu_ps(o1, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o1), lo_of(t1)), hi_of(t1)));
  }
}

// Two or four gliding members (two to a register), each sample summing them in order.
template <bool Stereo, bool Four>
__attribute__((target("avx512f"))) void glide_loop(Pair16& x, Pair16& y, const GlideMember* g, float* o1, float* o2,
                                                   std::size_t whole) noexcept {
  for (std::size_t j = 0; j < whole; j += 8) {
    glide8<Stereo>(x, g[0].ramp + j, g[1].ramp + j, o1 + j, o2 + j);
    if (Four) glide8<Stereo>(y, g[2].ramp + j, g[3].ramp + j, o1 + j, o2 + j);
    x.l = step(x.l, x.sr, x.si);
    if (Four) y.l = step(y.l, y.sr, y.si);
  }
}

}  // namespace

__attribute__((target("avx512f"))) void add_osc_pair_avx512(PairMember& a, PairMember& b, bool stereo,
                                                            std::span<float> b1, std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  if (n > 0) {
    Pair16 x = pair16_of(a, b);
    const std::size_t whole = n / 8 * 8;
    float* o1 = b1.data();
    float* o2 = b2.data();
    if (stereo) {
      pair_loop<true>(x, o1, o2, whole);
    } else {
      pair_loop<false>(x, o1, o2, whole);
    }
    unload(x);
    pair_tail(x.sa, x.sb, a, b, stereo, o1, o2, whole, n);
  }
  a.z = mul(a.z, a.p.step_n);
  b.z = mul(b.z, b.p.step_n);
}

__attribute__((target("avx512f"))) void add_osc_two_pairs_avx512(PairMember& a, PairMember& b, PairMember& c,
                                                                 PairMember& d, bool stereo, std::span<float> b1,
                                                                 std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  if (n > 0) {
    Pair16 x, y;
    pairs16_of(a, c, b, d, x, y);
    const std::size_t whole = n / 8 * 8;
    float* o1 = b1.data();
    float* o2 = b2.data();
    if (stereo) {
      two_pair_loop<true>(x, y, o1, o2, whole);
    } else {
      two_pair_loop<false>(x, y, o1, o2, whole);
    }
    // The tails touch samples past every whole eight, so the first pair's may go first whole.
    unload(x);
    unload(y);
    pair_tail(x.sa, y.sa, a, b, stereo, o1, o2, whole, n);
    pair_tail(x.sb, y.sb, c, d, stereo, o1, o2, whole, n);
  }
  for (PairMember* m : {&a, &b, &c, &d}) m->z = mul(m->z, m->p.step_n);
}

__attribute__((target("avx512f"))) void add_osc_glides_avx512(GlideMember* members, std::size_t count, bool stereo,
                                                            std::span<float> b1, std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  const std::size_t fused = count >= 4 ? 4 : count >= 2 ? 2 : 0;
  if (n > 0 && fused > 0) {
    GlideMember* g = members;
    Pair16 x, y;
    if (fused == 4) {
      pairs16_of(g[0].m, g[1].m, g[2].m, g[3].m, x, y);
    } else {
      x = pair16_of(g[0].m, g[1].m);
      y = x;
    }
    const std::size_t whole = n / 8 * 8;
    float* o1 = b1.data();
    float* o2 = b2.data();
    if (stereo) {
      fused == 4 ? glide_loop<true, true>(x, y, g, o1, o2, whole) : glide_loop<true, false>(x, y, g, o1, o2, whole);
    } else {
      fused == 4 ? glide_loop<false, true>(x, y, g, o1, o2, whole) : glide_loop<false, false>(x, y, g, o1, o2, whole);
    }
    unload(x);
    glide_tail(x.sa, x.sb, g[0], &g[1], stereo, o1, o2, whole, n);
    if (fused == 4) {
      unload(y);
      glide_tail(y.sa, y.sb, g[2], &g[3], stereo, o1, o2, whole, n);
    }
  }
  if (n == 0) {
    for (std::size_t i = 0; i < count; ++i) members[i].m.z = mul(members[i].m.z, members[i].m.p.step_n);
    return;
  }
  for (std::size_t i = 0; i < fused; ++i) members[i].m.z = mul(members[i].m.z, members[i].m.p.step_n);
  // A member left over goes alone, after the others, as each sample sums them.
  if (count > fused) add_osc_glides_avx2(members + fused, count - fused, stereo, b1, b2);
}

__attribute__((target("avx512f"))) void add_osc_two_avx512(PairMember& a, PairMember& b,
                                                         std::span<float> buffer) noexcept {
  const std::size_t n = buffer.size();
  if (n == 0) return;  // add_osc leaves a state alone for no samples
  {
    Pair16 x = pair16_of(a, b);
    const std::size_t whole = n / 8 * 8;
    float* o = buffer.data();
    for (std::size_t j = 0; j < whole; j += 8) {
      _mm256_storeu_ps(o + j, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(o + j), lo_of(x.l.im)), hi_of(x.l.im)));
      x.l = step(x.l, x.sr, x.si);
    }
    _mm256_store_ps(x.sa.im, lo_of(x.l.im));
    _mm256_store_ps(x.sb.im, hi_of(x.l.im));
    for (std::size_t k = 0; whole + k < n; ++k) o[whole + k] = (o[whole + k] + x.sa.im[k]) + x.sb.im[k];
  }
  a.z = mul(a.z, a.p.step_n);
  b.z = mul(b.z, b.p.step_n);
}

}  // namespace tessaline_core::stream::synth::detail
