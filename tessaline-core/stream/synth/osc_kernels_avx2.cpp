// The AVX2 forms of the oscillator kernels. Only this file is built for AVX2; the dispatchers in
// osc_kernels.cpp choose it at run time. Plain multiplies and adds (no FMA) in the portable
// form's order, lane for lane, so both give the same bits.
#include <immintrin.h>

#include <algorithm>

#include "tessaline-core/stream/synth/osc_kernels.hpp"
#include "tessaline-core/util/transpose8_avx2.hpp"

namespace tessaline_core::stream::synth::detail {

namespace {

// Eight consecutive samples of one phasor, with lane k holding sample k of the current block.
struct V8 {
  __m256 re, im;
};

__attribute__((target("avx2"))) inline V8 load(const Lanes& l) noexcept {
  // These are aligned loads, which fault on a misaligned address; they rely on the alignas(32) of
  // the Lanes arrays.
  return {_mm256_load_ps(l.re), _mm256_load_ps(l.im)};
}

__attribute__((target("avx2"))) inline V8 step(V8 l, __m256 sr, __m256 si) noexcept {
  // The product and the difference are rounded separately. A fused multiply-add would round once,
  // and its last bits could differ from step_lanes.
  const __m256 re = _mm256_sub_ps(_mm256_mul_ps(l.re, sr), _mm256_mul_ps(l.im, si));
  const __m256 im = _mm256_add_ps(_mm256_mul_ps(l.re, si), _mm256_mul_ps(l.im, sr));
  return {re, im};
}

__attribute__((target("avx2"))) inline void store(Lanes& l, V8 v) noexcept {
  _mm256_store_ps(l.re, v.re);
  _mm256_store_ps(l.im, v.im);
}

// Two phasors' lanes and constants, as the pair kernels step them side by side.
struct Pair8 {
  // The memory copies hold the start values and go stale as la and lb are stepped, until finish
  // writes the registers back.
  Lanes sa, sb;
  V8 la, lb;
  __m256 ar, ai, br, bi, aw, au, av, bw, bu, bv;
};

__attribute__((target("avx2"))) inline Pair8 pair8_of(const PairMember& a, const PairMember& b) noexcept {
  Pair8 x;
  x.sa = lanes_of(a.z, a.s);
  x.sb = lanes_of(b.z, b.s);
  x.la = load(x.sa);
  x.lb = load(x.sb);
  // The step is narrowed to f32 before it is spread, as in the portable form, so both multiply by
  // the same value.
  x.ar = _mm256_set1_ps(static_cast<float>(a.p.step8.re));
  x.ai = _mm256_set1_ps(static_cast<float>(a.p.step8.im));
  x.br = _mm256_set1_ps(static_cast<float>(b.p.step8.re));
  x.bi = _mm256_set1_ps(static_cast<float>(b.p.step8.im));
  x.aw = _mm256_set1_ps(a.w);
  x.au = _mm256_set1_ps(a.u);
  x.av = _mm256_set1_ps(a.v);
  x.bw = _mm256_set1_ps(b.w);
  x.bu = _mm256_set1_ps(b.u);
  x.bv = _mm256_set1_ps(b.v);
  return x;
}

__attribute__((target("avx2"))) inline void advance(Pair8& x) noexcept {
  // Runs once per block, after the block's samples have been added; the registers then stand at
  // the first sample of the next block.
  x.la = step(x.la, x.ar, x.ai);
  x.lb = step(x.lb, x.br, x.bi);
}

// The lanes back into memory, for the tail samples.
__attribute__((target("avx2"))) inline void finish(Pair8& x) noexcept {
  store(x.sa, x.la);
  store(x.sb, x.lb);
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
    // Unaligned loads and stores, because a span promises no 32-byte alignment. The samples come
    // from l before it is stepped.
    _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_loadu_ps(out + j), l.im));
    l = step(l, sr, si);
  }
  // After the last step the lanes stand at sample whole, so lane k gives sample whole + k. For n =
  // 11, lanes 0 to 2 give samples 8 to 10.
  store(start, l);
  for (std::size_t k = 0; whole + k < n; ++k) out[whole + k] += start.im[k];
  return mul(z, p.step_n);
}

__attribute__((target("avx2"))) Complex add_osc_stereo_avx2(Complex z, const Powers& p, Complex s, float w,
                                                             float u, float v, std::span<float> b1,
                                                             std::span<float> b2) noexcept {
  // The shorter buffer bounds the writes, but the returned state still advances by the count the
  // powers were made for.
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
    // The two products are summed before the buffer is added, matching the grouping of the scalar
    // expression in the tail below.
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
    Pair8 q = pair8_of(a, b);
    // References, not copies: advance changes q in place, and the loop must see the stepped lanes
    // on its next pass.
    const V8& la = q.la;
    const V8& lb = q.lb;
    const __m256 &aw = q.aw, &au = q.au, &av = q.av, &bw = q.bw, &bu = q.bu, &bv = q.bv;
    const Lanes &sa = q.sa, &sb = q.sb;
    const std::size_t whole = n / 8 * 8;
    float* o1 = b1.data();
    float* o2 = b2.data();
    for (std::size_t j = 0; j < whole; j += 8) {
      if (stereo) {
        // a and b are summed before the buffer is added; adding them in turn could round
        // differently and break the match with the portable pair.
        const __m256 x = _mm256_add_ps(_mm256_mul_ps(aw, la.im), _mm256_mul_ps(bw, lb.im));
        _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_loadu_ps(o1 + j), x));
        const __m256 ya = _mm256_add_ps(_mm256_mul_ps(au, la.im), _mm256_mul_ps(av, la.re));
        const __m256 yb = _mm256_add_ps(_mm256_mul_ps(bu, lb.im), _mm256_mul_ps(bv, lb.re));
        _mm256_storeu_ps(o2 + j, _mm256_add_ps(_mm256_loadu_ps(o2 + j), _mm256_add_ps(ya, yb)));
      } else {
        _mm256_storeu_ps(o1 + j, _mm256_add_ps(_mm256_loadu_ps(o1 + j), _mm256_add_ps(la.im, lb.im)));
      }
      advance(q);
    }
    // Must come before pair_tail, which reads sa and sb from memory; without it the tail would
    // repeat the call's first samples.
    finish(q);
    pair_tail(sa, sb, a, b, stereo, o1, o2, whole, n);
  }
  // Outside the test for n, so an empty buffer still moves both states by their step_n.
  a.z = mul(a.z, a.p.step_n);
  b.z = mul(b.z, b.p.step_n);
}

__attribute__((target("avx2"))) void add_osc_two_pairs_avx2(PairMember& a, PairMember& b, PairMember& c,
                                                             PairMember& d, bool stereo, std::span<float> b1,
                                                             std::span<float> b2) noexcept {
  // Four phasors' lanes and constants would not fit the sixteen registers.
  add_osc_pair_avx2(a, b, stereo, b1, b2);
  // Runs after the first pair has finished both buffers, which gives each sample the same order of
  // sums as two separate pair calls.
  add_osc_pair_avx2(c, d, stereo, b1, b2);
}

namespace {

// Up to two gliding phasors (b absent when null), written out as the pair kernel is: each
// sample adds a's share, then b's.
__attribute__((target("avx2"))) void glide_two(GlideMember& a, GlideMember* b, bool stereo, std::span<float> b1,
                                               std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  // With no b, a stands in for it, so the set-up and the ramp pointer stay valid. Its second set
  // of lanes is stepped along but not added.
  GlideMember& bb = b != nullptr ? *b : a;
  if (n > 0) {
    Pair8 q = pair8_of(a.m, bb.m);
    const V8& la = q.la;
    const V8& lb = q.lb;
    const __m256 &aw = q.aw, &au = q.au, &av = q.av, &bw = q.bw, &bu = q.bu, &bv = q.bv;
    const Lanes &sa = q.sa, &sb = q.sb;
    const __m256 zero = _mm256_setzero_ps();
    const float* __restrict ra = a.ramp;
    const float* __restrict rb = bb.ramp;
    const bool two = b != nullptr;
    const std::size_t whole = n / 8 * 8;
    float* o1 = b1.data();
    float* o2 = b2.data();
    for (std::size_t j = 0; j < whole; j += 8) {
      // The ramps are indexed by buffer position like the samples, so each must hold at least n
      // values.
      const __m256 xa = _mm256_loadu_ps(ra + j), xb = _mm256_loadu_ps(rb + j);
      if (stereo) {
        // The inner sum with zero turns -0 into +0, as the portable form's 0.0f + x does. The
        // share of a joins the buffer value before b's is added, so the grouping is (buffer + a) +
        // b.
        __m256 s1 = _mm256_add_ps(_mm256_loadu_ps(o1 + j), _mm256_mul_ps(xa, _mm256_add_ps(zero, _mm256_mul_ps(aw, la.im))));
        const __m256 ya = _mm256_add_ps(zero, _mm256_add_ps(_mm256_mul_ps(au, la.im), _mm256_mul_ps(av, la.re)));
        __m256 s2 = _mm256_add_ps(_mm256_loadu_ps(o2 + j), _mm256_mul_ps(ya, xa));
        if (two) {
          s1 = _mm256_add_ps(s1, _mm256_mul_ps(xb, _mm256_add_ps(zero, _mm256_mul_ps(bw, lb.im))));
          const __m256 yb = _mm256_add_ps(zero, _mm256_add_ps(_mm256_mul_ps(bu, lb.im), _mm256_mul_ps(bv, lb.re)));
          s2 = _mm256_add_ps(s2, _mm256_mul_ps(yb, xb));
        }
        // Both members' shares gather in registers and go out in one store, with the same bits as
        // two passes over the buffer.
        _mm256_storeu_ps(o1 + j, s1);
        _mm256_storeu_ps(o2 + j, s2);
      } else {
        __m256 s1 = _mm256_add_ps(_mm256_loadu_ps(o1 + j), _mm256_mul_ps(xa, _mm256_add_ps(zero, la.im)));
        if (two) s1 = _mm256_add_ps(s1, _mm256_mul_ps(xb, _mm256_add_ps(zero, lb.im)));
        _mm256_storeu_ps(o1 + j, s1);
      }
      advance(q);
    }
    finish(q);
    // Gets b itself and not bb: a null b tells the tail to add a's share alone.
    glide_tail(sa, sb, a, b, stereo, o1, o2, whole, n);
  }
  a.m.z = mul(a.m.z, a.m.p.step_n);
  // Tests b rather than using bb, which may be a; a's state would otherwise advance twice.
  if (b != nullptr) b->m.z = mul(b->m.z, b->m.p.step_n);
}

}  // namespace

__attribute__((target("avx2"))) void add_osc_glides_avx2(GlideMember* members, std::size_t count, bool stereo,
                                                          std::span<float> b1, std::span<float> b2) noexcept {
  // Two at a time: more phasors would not fit the sixteen registers. Each sample still sums
  // the members in order.
  for (std::size_t i = 0; i < count; i += 2) {
    // An odd count leaves the last member alone: with three members the calls take 0 and 1, then 2
    // with a null partner. As i is below count, the unsigned difference cannot wrap.
    glide_two(members[i], count - i >= 2 ? &members[i + 1] : nullptr, stereo, b1, b2);
  }
}

__attribute__((target("avx2"))) void land_gains_avx2(float* gains, const float* targets, float c,
                                                      std::span<float> out, std::size_t m) noexcept {
  if (m == 0) return;
  // One register holds one gain per ramp, hence the limit of eight.
  const std::size_t ramps = std::min<std::size_t>(out.size() / m, 8);
  // Lanes beyond the last ramp stay at zero gain and zero target. They are computed along with the
  // others but not written out.
  alignas(32) float g_in[8] = {}, t_in[8] = {}, row[8];
  for (std::size_t j = 0; j < ramps; ++j) {
    // Copied one by one, since the caller's arrays need hold only as many entries as there are
    // ramps; a full register load could read past their end.
    g_in[j] = gains[j];
    t_in[j] = targets[j];
  }
  __m256 g = _mm256_load_ps(g_in);
  const __m256 t = _mm256_load_ps(t_in);
  const __m256 vc = _mm256_set1_ps(c);
  // Eight samples of the eight ramps at a time, turned in registers so that each ramp's eight
  // values go out in one store.
  const std::size_t whole = m / 8 * 8;
  for (std::size_t k = 0; k < whole; k += 8) {
    __m256 r[8];
    for (int i = 0; i < 8; ++i) {
      // Each step needs the previous gain, so the vector runs across the ramps and not along the
      // samples of one ramp.
      g = _mm256_add_ps(g, _mm256_mul_ps(vc, _mm256_sub_ps(t, g)));
      r[i] = g;
    }
    // Before the turn r[i] holds sample i of all ramps; after it r[j] holds eight successive
    // samples of ramp j, which lie side by side in out.
    util::transpose8(r);
    for (std::size_t j = 0; j < ramps; ++j) _mm256_storeu_ps(out.data() + j * m + k, r[j]);
  }
  // The last m % 8 samples are scattered one at a time. With m = 20 the loop above covers 0 to 15
  // and this one 16 to 19.
  for (std::size_t k = whole; k < m; ++k) {
    g = _mm256_add_ps(g, _mm256_mul_ps(vc, _mm256_sub_ps(t, g)));
    _mm256_store_ps(row, g);
    for (std::size_t j = 0; j < ramps; ++j) out[j * m + k] = row[j];
  }
  // Stored again because row is unset when m is a multiple of eight and the tail loop did not run.
  _mm256_store_ps(row, g);
  for (std::size_t j = 0; j < ramps; ++j) gains[j] = row[j];
}

}  // namespace tessaline_core::stream::synth::detail
