// Voice rendering, vector twin of winds_render.cpp (AVX2+FMA, built for it whatever the rest of
// the build targets; only called after the processor has been checked for both). The same steps
// and constants: the control work is shared; the per-harmonic levels, amplitudes (2^x by our own
// polynomial) and phases run eight harmonics at a time; the serial parts, the fundamental's phase
// and the breath noise's generator and filter, run eight voices at a time in lanes with the
// portable path's operations in its order; then per voice sin/cos eight samples at a time, the
// harmonic sum by Clenshaw's recurrence (synth_harmonics_avx2) and the mix.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tessaline-core/stream/winds/winds_render_steps.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

#define SORVANE_AVX2 __attribute__((target("avx2,fma")))

namespace tessaline_core::stream::winds {

using namespace render_steps;

namespace {

constexpr std::size_t kLanes = 8;

const std::array<float, 32> kWeights = [] {
  std::array<float, 32> w{};
  for (std::size_t i = 0; i < 32; ++i) w[i] = harmonic_weight(i);
  return w;
}();

SORVANE_AVX2 inline __m256 set1(float x) { return _mm256_set1_ps(x); }

// util::clamp, lane by lane: a NaN stays a NaN.
SORVANE_AVX2 inline __m256 clamp_ps(__m256 v, float lo, float hi) {
  v = _mm256_blendv_ps(v, set1(hi), _mm256_cmp_ps(v, set1(hi), _CMP_GT_OQ));
  return _mm256_blendv_ps(v, set1(lo), _mm256_cmp_ps(v, set1(lo), _CMP_LT_OQ));
}

SORVANE_AVX2 inline __m256 smoothstep_ps(__m256 x) {
  return _mm256_mul_ps(_mm256_mul_ps(x, x), _mm256_sub_ps(set1(3.0f), _mm256_mul_ps(set1(2.0f), x)));
}

// 2^x for x in [-126, 126] (a NaN stays one): 2^round(x) by the exponent field times a degree-6
// polynomial of the remainder in [-0.5, 0.5], within a few units in the last place.
SORVANE_AVX2 inline __m256 exp2_ps(__m256 x) {
  const __m256 k = _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 f = _mm256_sub_ps(x, k);
  __m256 p = set1(1.535336188319500e-4f);
  p = _mm256_fmadd_ps(p, f, set1(1.339887440266574e-3f));
  p = _mm256_fmadd_ps(p, f, set1(9.618437357674640e-3f));
  p = _mm256_fmadd_ps(p, f, set1(5.550332471162809e-2f));
  p = _mm256_fmadd_ps(p, f, set1(2.402264791363012e-1f));
  p = _mm256_fmadd_ps(p, f, set1(6.931472028550421e-1f));
  p = _mm256_fmadd_ps(p, f, set1(1.0f));
  const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

// sincos_turns, lane by lane, with its operations in its order: the same samples.
SORVANE_AVX2 inline void sincos_ps(__m256 x, __m256& s, __m256& c) {
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(x, set1(-4194304.0f), _CMP_GT_OQ),
                                      _mm256_cmp_ps(x, set1(4194304.0f), _CMP_LT_OQ));
  const __m256 xs = _mm256_and_ps(inside, x);
  const __m256 xh = _mm256_add_ps(xs, set1(0.5f));
  __m256 fl = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(xh));
  fl = _mm256_blendv_ps(fl, _mm256_sub_ps(fl, set1(1.0f)), _mm256_cmp_ps(fl, xh, _CMP_GT_OQ));
  const __m256 r = _mm256_sub_ps(xs, fl);
  __m256 rs = _mm256_blendv_ps(r, _mm256_sub_ps(set1(-0.5f), r), _mm256_cmp_ps(r, set1(-0.25f), _CMP_LT_OQ));
  rs = _mm256_blendv_ps(rs, _mm256_sub_ps(set1(0.5f), r), _mm256_cmp_ps(r, set1(0.25f), _CMP_GT_OQ));
  const __m256 u = _mm256_mul_ps(set1(util::kTwoPiF), rs);
  const __m256 u2 = _mm256_mul_ps(u, u);
  __m256 t = _mm256_add_ps(set1(-1.0f / 5040.0f), _mm256_mul_ps(u2, set1(1.0f / 362880.0f)));
  t = _mm256_add_ps(set1(1.0f / 120.0f), _mm256_mul_ps(u2, t));
  t = _mm256_add_ps(set1(-1.0f / 6.0f), _mm256_mul_ps(u2, t));
  t = _mm256_add_ps(set1(1.0f), _mm256_mul_ps(u2, t));
  s = _mm256_mul_ps(u, t);
  const __m256 sign = set1(-0.0f);
  const __m256 a0 = _mm256_blendv_ps(r, _mm256_xor_ps(r, sign), _mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_LT_OQ));
  const __m256 far = _mm256_cmp_ps(a0, set1(0.25f), _CMP_GT_OQ);
  const __m256 a = _mm256_blendv_ps(a0, _mm256_sub_ps(set1(0.5f), a0), far);
  const __m256 v = _mm256_mul_ps(set1(util::kTwoPiF), a);
  const __m256 v2 = _mm256_mul_ps(v, v);
  __m256 q = _mm256_add_ps(set1(-1.0f / 720.0f), _mm256_mul_ps(v2, set1(1.0f / 40320.0f)));
  q = _mm256_add_ps(set1(1.0f / 24.0f), _mm256_mul_ps(v2, q));
  q = _mm256_add_ps(set1(-0.5f), _mm256_mul_ps(v2, q));
  q = _mm256_add_ps(set1(1.0f), _mm256_mul_ps(v2, q));
  c = _mm256_blendv_ps(q, _mm256_xor_ps(q, sign), far);
}

SORVANE_AVX2 inline float hsum(__m256 x) {
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
  const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

SORVANE_AVX2 inline __m256 harmonic_numbers(std::size_t group) {
  const float b = static_cast<float>(8 * group + 1);
  return _mm256_add_ps(set1(b), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
}

SORVANE_AVX2 inline __m256 below(std::size_t group, std::size_t n) {
  const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(8 * group)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), idx));
}

// The serial per-sample work of up to eight voices, one per lane.
struct Lanes {
  alignas(32) float phase[kLanes], inc0[kLanes], dinc[kLanes];
  alignas(32) std::int32_t len[kLanes];
  alignas(32) std::uint32_t seed[kLanes];
  alignas(32) float x1[kLanes], x2[kLanes], y1[kLanes], y2[kLanes];
  alignas(32) float b0[kLanes], a1[kLanes], a2[kLanes], norm[kLanes], shape[kLanes];
  alignas(32) float gain0[kLanes], dgain[kLanes], inv_len[kLanes];
  alignas(32) float chuff_floor[kLanes], chuff_gain[kLanes], attack_noise[kLanes];
  alignas(32) std::int32_t count[kLanes];  // harmonics whose shimmer is drawn
  alignas(32) float draws[32][kLanes];
  alignas(32) float turns[kControlBlock][kLanes];
  alignas(32) float noise[kControlBlock][kLanes];
};

// The phase accumulation and the breath noise of step r and s, t, as the portable path does
// them sample by sample, for every lane at once (a lane stops after its own length; unless
// `Masked`, every lane runs `longest` samples).
template <bool Masked>
SORVANE_AVX2 void run_lanes(Lanes& ln, std::size_t longest, float f_attack_noise) {
  __m256 ph = _mm256_load_ps(ln.phase);
  const __m256 inc0 = _mm256_load_ps(ln.inc0), dinc = _mm256_load_ps(ln.dinc);
  const __m256i len = _mm256_load_si256(reinterpret_cast<const __m256i*>(ln.len));
  __m256i seed = _mm256_load_si256(reinterpret_cast<const __m256i*>(ln.seed));
  __m256 x1 = _mm256_load_ps(ln.x1), x2 = _mm256_load_ps(ln.x2), y1 = _mm256_load_ps(ln.y1), y2 = _mm256_load_ps(ln.y2);
  const __m256 b0 = _mm256_load_ps(ln.b0), a1 = _mm256_load_ps(ln.a1), a2 = _mm256_load_ps(ln.a2);
  const __m256 norm = _mm256_load_ps(ln.norm), shape = _mm256_load_ps(ln.shape);
  const __m256 gain0 = _mm256_load_ps(ln.gain0), dgain = _mm256_load_ps(ln.dgain), inv_len = _mm256_load_ps(ln.inv_len);
  const __m256 chuff_floor = _mm256_load_ps(ln.chuff_floor), chuff_gain = _mm256_load_ps(ln.chuff_gain);
  __m256 an = _mm256_load_ps(ln.attack_noise);
  const __m256 one = set1(1.0f), zero = _mm256_setzero_ps(), fan = set1(f_attack_noise);
  for (std::size_t i = 0; i < longest; ++i) {
    const __m256 on = Masked ? _mm256_castsi256_ps(_mm256_cmpgt_epi32(len, _mm256_set1_epi32(static_cast<int>(i))))
                             : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256 fi = set1(static_cast<float>(i));

    // The fundamental's phase, wrapped as the portable path wraps it. A second turn in one
    // sample, or a phase below 0, needs a floor: rare, so tested for first.
    _mm256_store_ps(ln.turns[i], ph);
    __m256 nph = _mm256_add_ps(ph, _mm256_add_ps(inc0, _mm256_mul_ps(dinc, fi)));
    const __m256 over = _mm256_cmp_ps(nph, one, _CMP_GE_OQ);
    nph = _mm256_blendv_ps(nph, _mm256_sub_ps(nph, one), over);
    const __m256 still = _mm256_and_ps(over, _mm256_cmp_ps(nph, one, _CMP_NLT_UQ));
    if (_mm256_movemask_ps(_mm256_or_ps(still, _mm256_cmp_ps(nph, zero, _CMP_NGE_UQ))) != 0) {
      nph = _mm256_blendv_ps(nph, _mm256_sub_ps(nph, _mm256_floor_ps(nph)), still);
      nph = _mm256_blendv_ps(nph, _mm256_sub_ps(nph, _mm256_floor_ps(nph)), _mm256_cmp_ps(nph, zero, _CMP_LT_OQ));
    }
    ph = Masked ? _mm256_blendv_ps(ph, nph, on) : nph;

    // Breath noise: xorshift, band-pass, level, and the attack chuff while it lasts.
    __m256i x = seed;
    x = _mm256_xor_si256(x, _mm256_slli_epi32(x, 13));
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 17));
    x = _mm256_xor_si256(x, _mm256_slli_epi32(x, 5));
    const __m256 xn = _mm256_mul_ps(_mm256_cvtepi32_ps(x), set1(0x1p-31f));
    const __m256 y = _mm256_sub_ps(
        _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(b0, xn), _mm256_mul_ps(b0, x2)), _mm256_mul_ps(a1, y1)),
        _mm256_mul_ps(a2, y2));
    if (Masked) {
      seed = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(seed), _mm256_castsi256_ps(x), on));
      x2 = _mm256_blendv_ps(x2, x1, on);
      x1 = _mm256_blendv_ps(x1, xn, on);
      y2 = _mm256_blendv_ps(y2, y1, on);
      y1 = _mm256_blendv_ps(y1, y, on);
    } else {
      seed = x;
      x2 = x1;
      x1 = xn;
      y2 = y1;
      y1 = y;
    }
    const __m256 ga = _mm256_add_ps(gain0, _mm256_mul_ps(_mm256_mul_ps(dgain, fi), inv_len));
    __m256 out = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y, norm), ga), shape);
    // The chuff lasts some 40 ms of a note's start.
    const __m256 chuffing = _mm256_and_ps(on, _mm256_cmp_ps(an, set1(1e-4f), _CMP_GT_OQ));
    if (_mm256_movemask_ps(chuffing) != 0) {
      const __m256 floor_ga = _mm256_blendv_ps(ga, chuff_floor, _mm256_cmp_ps(ga, chuff_floor, _CMP_LT_OQ));
      const __m256 chuff = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(y, an), floor_ga), chuff_gain);
      out = _mm256_blendv_ps(out, _mm256_add_ps(out, chuff), chuffing);
      an = _mm256_blendv_ps(an, _mm256_mul_ps(an, fan), chuffing);
    }
    _mm256_store_ps(ln.noise[i], out);
  }
  _mm256_store_ps(ln.phase, ph);
  _mm256_store_si256(reinterpret_cast<__m256i*>(ln.seed), seed);
  _mm256_store_ps(ln.x1, x1);
  _mm256_store_ps(ln.x2, x2);
  _mm256_store_ps(ln.y1, y1);
  _mm256_store_ps(ln.y2, y2);
  _mm256_store_ps(ln.attack_noise, an);
}

// Layer d of the fast table between the two nearest keys, harmonics 8g + 1 .. 8g + 8.
SORVANE_AVX2 inline __m256 table_layer(const FastTable& table, const TableSpot& spot, __m256 fr, std::size_t d,
                                       std::size_t g) {
  const __m256 lo = _mm256_loadu_ps(table.row(spot.k0, d).data() + 8 * g);
  const __m256 hi = _mm256_loadu_ps(table.row(spot.k1, d).data() + 8 * g);
  return _mm256_add_ps(lo, _mm256_mul_ps(fr, _mm256_sub_ps(hi, lo)));
}

// The spread phase of harmonics 8g + 1 .. 8g + 8 (step q); gives their frequencies.
SORVANE_AVX2 inline __m256 spread_phase(std::size_t g, float f0, float spread, const float* u, __m256& c, __m256& s) {
  const __m256 hf = _mm256_mul_ps(harmonic_numbers(g), set1(f0));
  const __m256 amount =
      _mm256_mul_ps(clamp_ps(_mm256_div_ps(_mm256_sub_ps(hf, set1(2000.0f)), set1(3000.0f)), 0.0f, 1.0f), set1(spread));
  const __m256 t = _mm256_mul_ps(_mm256_loadu_ps(u + 8 * g), amount);
  sincos_ps(_mm256_sub_ps(t, _mm256_floor_ps(t)), s, c);
  return hf;
}

// Rows i0 .. i0 + 7 of a lane-major array (one float per lane) into eight samples of each lane.
SORVANE_AVX2 inline void transpose8(const float (*rows)[kLanes], float* const* out) {
  const __m256 r0 = _mm256_load_ps(rows[0]), r1 = _mm256_load_ps(rows[1]), r2 = _mm256_load_ps(rows[2]),
               r3 = _mm256_load_ps(rows[3]), r4 = _mm256_load_ps(rows[4]), r5 = _mm256_load_ps(rows[5]),
               r6 = _mm256_load_ps(rows[6]), r7 = _mm256_load_ps(rows[7]);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
  const __m256 t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  _mm256_storeu_ps(out[0], _mm256_permute2f128_ps(u0, u4, 0x20));
  _mm256_storeu_ps(out[1], _mm256_permute2f128_ps(u1, u5, 0x20));
  _mm256_storeu_ps(out[2], _mm256_permute2f128_ps(u2, u6, 0x20));
  _mm256_storeu_ps(out[3], _mm256_permute2f128_ps(u3, u7, 0x20));
  _mm256_storeu_ps(out[4], _mm256_permute2f128_ps(u0, u4, 0x31));
  _mm256_storeu_ps(out[5], _mm256_permute2f128_ps(u1, u5, 0x31));
  _mm256_storeu_ps(out[6], _mm256_permute2f128_ps(u2, u6, 0x31));
  _mm256_storeu_ps(out[7], _mm256_permute2f128_ps(u3, u7, 0x31));
}

// The shimmer draws of up to eight voices (n[j] each, from their noise generators), lane by lane.
SORVANE_AVX2 inline void shimmer_draws(std::uint32_t* seeds, const std::int32_t* n, float (*draws)[kLanes]) {
  __m256i seed = _mm256_load_si256(reinterpret_cast<const __m256i*>(seeds));
  const __m256i count = _mm256_load_si256(reinterpret_cast<const __m256i*>(n));
  for (int hh = 0; hh < 32; ++hh) {
    const __m256 on = _mm256_castsi256_ps(_mm256_cmpgt_epi32(count, _mm256_set1_epi32(hh)));
    if (_mm256_movemask_ps(on) == 0) break;
    __m256i x = seed;
    x = _mm256_xor_si256(x, _mm256_slli_epi32(x, 13));
    x = _mm256_xor_si256(x, _mm256_srli_epi32(x, 17));
    x = _mm256_xor_si256(x, _mm256_slli_epi32(x, 5));
    seed = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(seed), _mm256_castsi256_ps(x), on));
    _mm256_store_ps(draws[hh], _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(x), set1(0x1p-31f)), set1(1.732f)));
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(seeds), seed);
}

}  // namespace

// Steps n and o up to the power normalisation, eight harmonics at a time: the amplitudes 2^level
// (zero above n) into `amp`; gives the normalising factor.
SORVANE_AVX2 static float levels_avx2(const Voice& v, const VoiceBlock& vb, float bright, std::array<float, 32>& amp) {
  const Inst& in = *vb.in;
  const FastTable& table = *vb.table;
  const std::size_t n = vb.n;
  const float colour = vb.colour;
  const __m256 fr = set1(vb.spot.fr);
  const float tilt = (0.6f * bright + in.tilt_db) * kDbToLog2;
  alignas(32) std::array<float, 32> lv;
  for (std::size_t g = 0; g < 4; ++g) {
    const __m256 hn = harmonic_numbers(g);
    __m256 l;
    if (colour <= kR1) {
      l = _mm256_sub_ps(table_layer(table, vb.spot, fr, 0, g), _mm256_mul_ps(set1((kR1 - colour) / kR1 * 0.1993157f), hn));
    } else if (colour <= kR2) {
      const __m256 l0 = table_layer(table, vb.spot, fr, 0, g);
      l = _mm256_add_ps(l0, _mm256_mul_ps(_mm256_sub_ps(table_layer(table, vb.spot, fr, 1, g), l0), set1((colour - kR1) / (kR2 - kR1))));
    } else if (colour <= kR3) {
      const __m256 l1 = table_layer(table, vb.spot, fr, 1, g);
      l = _mm256_add_ps(l1, _mm256_mul_ps(_mm256_sub_ps(table_layer(table, vb.spot, fr, 2, g), l1), set1((colour - kR2) / (kR3 - kR2))));
    } else {
      const __m256 l1 = table_layer(table, vb.spot, fr, 1, g), l2 = table_layer(table, vb.spot, fr, 2, g);
      const __m256 extra = _mm256_mul_ps(set1(std::min((colour - kR3) / (7.0f / 127.0f), 1.0f) * 0.5f), _mm256_sub_ps(l2, l1));
      l = _mm256_min_ps(_mm256_add_ps(l2, extra), _mm256_add_ps(l2, set1(kTopCap)));
    }
    _mm256_store_ps(lv.data() + 8 * g, _mm256_add_ps(l, _mm256_mul_ps(hn, set1(tilt))));
  }
  add_chiff(v, in, n, lv);
  __m256 energy = _mm256_setzero_ps();
  for (std::size_t g = 0; g < 4; ++g) {
    const __m256 a = _mm256_and_ps(below(g, n), exp2_ps(clamp_ps(_mm256_load_ps(lv.data() + 8 * g), -126.0f, 126.0f)));
    _mm256_storeu_ps(amp.data() + 8 * g, a);
    energy = _mm256_fmadd_ps(a, a, energy);
  }
  return std::sqrt(2.0f / std::max(hsum(energy), 1e-12f));
}

// The rest of step o, given the shimmer draws: the shimmer walks, weights, fades and scatter;
// also the two sums that centre the breath noise.
SORVANE_AVX2 static void amplitudes_avx2(Voice& v, const VoiceBlock& vb, float norm, const float* draw,
                                          std::pair<float, float> shimmer_walk, float limit,
                                          std::array<float, 32>& amp, float& weighted, float& total) {
  const std::size_t n = vb.n;
  const __m256 z = set1(shimmer_walk.first), gw = set1(shimmer_walk.second);
  const __m256 cw = set1(0.014f * vb.in->colour_wander);
  const __m256 f0v = set1(vb.f0), lim = set1(limit), span = set1(0.15f * limit);
  __m256 wsum = _mm256_setzero_ps(), tsum = _mm256_setzero_ps();
  for (std::size_t g = 0; g < 4; ++g) {
    const __m256 hn = harmonic_numbers(g);
    const __m256 live = below(g, n);
    const __m256 old = _mm256_loadu_ps(v.shimmer.data() + 8 * g);
    const __m256 sh = _mm256_blendv_ps(old, _mm256_add_ps(_mm256_mul_ps(z, old), _mm256_mul_ps(gw, _mm256_loadu_ps(draw + 8 * g))), live);
    _mm256_storeu_ps(v.shimmer.data() + 8 * g, sh);
    const __m256 fade =
        smoothstep_ps(clamp_ps(_mm256_div_ps(_mm256_sub_ps(lim, _mm256_mul_ps(hn, f0v)), span), 0.0f, 1.0f));
    __m256 k = _mm256_mul_ps(_mm256_mul_ps(set1(norm), _mm256_loadu_ps(kWeights.data() + 8 * g)), fade);
    k = _mm256_mul_ps(_mm256_mul_ps(k, _mm256_loadu_ps(v.scatter.data() + 8 * g)), _mm256_add_ps(set1(1.0f), _mm256_mul_ps(cw, sh)));
    const __m256 am = _mm256_and_ps(live, _mm256_mul_ps(_mm256_loadu_ps(amp.data() + 8 * g), k));
    _mm256_storeu_ps(amp.data() + 8 * g, am);
    wsum = _mm256_fmadd_ps(hn, am, wsum);
    tsum = _mm256_add_ps(tsum, am);
  }
  weighted = hsum(wsum);
  total = hsum(tsum);
}

// Step q, eight harmonics at a time.
SORVANE_AVX2 static void phases_avx2(Voice& v, const VoiceBlock& vb, std::array<float, 32>& pc,
                                      std::array<float, 32>& ps) {
  const Inst& in = *vb.in;
  const float f0 = vb.f0;
  const float spread = phase_spread(in, vb.colour);
  if (!v.scattered) {
    for (std::size_t g = 0; g < 4; ++g) {
      __m256 c, s;
      const __m256 hf = spread_phase(g, f0, spread, v.spread_u.data(), c, s);
      const __m256 low = _mm256_cmp_ps(hf, set1(2000.0f), _CMP_LE_OQ);
      _mm256_storeu_ps(pc.data() + 8 * g, _mm256_blendv_ps(c, set1(1.0f), low));
      _mm256_storeu_ps(ps.data() + 8 * g, _mm256_blendv_ps(s, _mm256_setzero_ps(), low));
    }
    return;
  }
  scattered_fundamental(v, f0, spread);
  pc = v.phase_cos;
  ps = v.phase_sin;
}

SORVANE_AVX2 static void mix_avx2(float* out, const float* in, float gain, std::size_t len) {
  const __m256 g = set1(gain);
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(out + i), _mm256_mul_ps(_mm256_loadu_ps(in + i), g)));
  }
  for (; i < len; ++i) out[i] += in[i] * gain;
}

SORVANE_AVX2 static bool blew_up_avx2(const float* tone, const float* noise, std::size_t len) {
  const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), lim = set1(8.0f);
  __m256 ok = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_and_ps(_mm256_loadu_ps(tone + i), abs_mask), lim, _CMP_LE_OQ));
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_and_ps(_mm256_loadu_ps(noise + i), abs_mask), lim, _CMP_LE_OQ));
  }
  return _mm256_movemask_ps(ok) != 0xFF || blew_up(tone + i, noise + i, len - i);
}

// Up to eight voices rendered together: each one's control results, amplitudes and phases,
// and the lanes of their serial work.
struct WideGroup {
  struct Member {
    std::size_t voice;
    VoiceBlock vb;
    float norm, inc1;
    std::array<float, 32> amp, pc, ps;
  };
  std::array<Member, kLanes> members;
  std::size_t count = 0;
  Lanes ln{};  // rows past a group's last sample or harmonic are transposed too, never used
  alignas(32) std::array<std::array<float, 32>, kLanes> draws;
  alignas(32) std::array<std::array<float, kControlBlock>, kLanes> turns_of, noise_of;
};

// The control work and levels of up to eight sounding voices from vi on; gives where the next
// group starts.
SORVANE_AVX2 std::size_t WindsEngine::gather_group(WideGroup& g, std::size_t vi, std::size_t n_voices,
                                                   const BlockFactors& bf) {
  Lanes& ln = g.ln;
  g.count = 0;
  for (; vi < n_voices && g.count < kLanes; ++vi) {
    Voice& v = voices_[vi];
    WideGroup::Member& m = g.members[g.count];
    if (!voice_control(v, bf, m.vb)) continue;
    m.voice = vi;
    m.norm = levels_avx2(v, m.vb, bright_, m.amp);
    ln.seed[g.count] = v.noise_seed;
    ln.count[g.count] = static_cast<std::int32_t>(m.vb.n);
    ++g.count;
  }
  return vi;
}

// The group's shimmer draws, in lanes, then voice by voice.
SORVANE_AVX2 static void draw_shimmer(WideGroup& g) {
  Lanes& ln = g.ln;
  for (std::size_t j = g.count; j < kLanes; ++j) {
    ln.seed[j] = 1;
    ln.count[j] = 0;
  }
  shimmer_draws(ln.seed, ln.count, ln.draws);
  for (std::size_t c = 0; c < 4; ++c) {
    float* outs[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) outs[j] = g.draws[j].data() + 8 * c;
    transpose8(ln.draws + 8 * c, outs);
  }
}

// A voice's phase, step, breath filter and levels into its lane.
SORVANE_AVX2 static void load_lane(Lanes& ln, std::size_t lane, const Voice& v, const VoiceBlock& vb,
                                   const NoiseShape& ns, float inc0, float inc1) {
  ln.phase[lane] = v.phase;
  ln.inc0[lane] = inc0;
  ln.dinc[lane] = (inc1 - inc0) / static_cast<float>(vb.len);
  ln.len[lane] = static_cast<std::int32_t>(vb.len);
  ln.seed[lane] = v.noise_seed;
  ln.x1[lane] = v.bp[0];
  ln.x2[lane] = v.bp[1];
  ln.y1[lane] = v.bp[2];
  ln.y2[lane] = v.bp[3];
  ln.b0[lane] = ns.b0;
  ln.a1[lane] = ns.a1;
  ln.a2[lane] = ns.a2;
  ln.norm[lane] = ns.norm;
  ln.shape[lane] = ns.shape;
  ln.gain0[lane] = v.tone_prev;
  ln.dgain[lane] = vb.gain1 - v.tone_prev;
  ln.inv_len[lane] = 1.0f / static_cast<float>(vb.len);
  ln.chuff_floor[lane] = ns.chuff_floor;
  ln.chuff_gain[lane] = ns.chuff_gain;
  ln.attack_noise[lane] = v.attack_noise;
}

// The group's amplitudes; a broken voice is silenced and leaves the group; the others' phases
// and breath filters go into the lanes.
SORVANE_AVX2 void WindsEngine::shape_group(WideGroup& g, const BlockFactors& bf) {
  const float sr = static_cast<float>(sample_rate_);
  const float limit = std::min(0.45f * sr, 18000.0f);
  std::size_t kept = 0;
  for (std::size_t j = 0; j < g.count; ++j) {
    WideGroup::Member& m = g.members[j];
    Voice& v = voices_[m.voice];
    v.noise_seed = g.ln.seed[j];
    float weighted = 0.0f, total = 0.0f;
    amplitudes_avx2(v, m.vb, m.norm, g.draws[j].data(), walk_[4], limit, m.amp, weighted, total);
    if (m.vb.broken) {
      silence_voice(v, bf.dt);
      continue;
    }
    if (kept != j) g.members[kept] = m;
    WideGroup::Member& mk = g.members[kept];
    phases_avx2(v, mk.vb, mk.pc, mk.ps);
    const NoiseShape ns = noise_shape(v, mk.vb, weighted, total);
    const float inc1 = mk.vb.f0 / sr;
    const float inc0 = v.step_prev == 0.0f ? inc1 : v.step_prev;
    mk.inc1 = inc1;
    load_lane(g.ln, kept, v, mk.vb, ns, inc0, inc1);
    ++kept;
  }
  g.count = kept;
}

// The lanes' phases and breath noise, sample by sample, then per voice.
SORVANE_AVX2 static void run_group(WideGroup& g, float f_attack_noise) {
  Lanes& ln = g.ln;
  for (std::size_t j = g.count; j < kLanes; ++j) {
    ln.len[j] = 0;  // idle lanes: any finite values, never stored back
    ln.phase[j] = ln.inc0[j] = ln.dinc[j] = 0.0f;
    ln.seed[j] = 1;
    ln.x1[j] = ln.x2[j] = ln.y1[j] = ln.y2[j] = ln.b0[j] = ln.a1[j] = ln.a2[j] = 0.0f;
    ln.norm[j] = ln.shape[j] = ln.gain0[j] = ln.dgain[j] = ln.inv_len[j] = 0.0f;
    ln.chuff_floor[j] = ln.chuff_gain[j] = ln.attack_noise[j] = 0.0f;
  }
  std::size_t longest = 0;
  bool even = true;  // idle lanes run on zeros and are never read back
  for (std::size_t j = 0; j < g.count; ++j) longest = std::max(longest, g.members[j].vb.len);
  for (std::size_t j = 0; j < g.count; ++j) even = even && g.members[j].vb.len == longest;
  if (even) {
    run_lanes<false>(ln, longest, f_attack_noise);
  } else {
    run_lanes<true>(ln, longest, f_attack_noise);
  }
  for (std::size_t c = 0; c < (longest + 7) / 8; ++c) {
    float* t_out[kLanes];
    float* n_out[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      t_out[j] = g.turns_of[j].data() + 8 * c;
      n_out[j] = g.noise_of[j].data() + 8 * c;
    }
    transpose8(ln.turns + 8 * c, t_out);
    transpose8(ln.noise + 8 * c, n_out);
  }
}

// Tone, guard and mix, voice by voice in list order.
SORVANE_AVX2 void WindsEngine::finish_group(WideGroup& g, std::size_t b0, const BlockFactors& bf) {
  const bool single = single_line();
  const Lanes& ln = g.ln;
  for (std::size_t j = 0; j < g.count; ++j) {
    WideGroup::Member& m = g.members[j];
    Voice& v = voices_[m.voice];
    const std::size_t len = m.vb.len;
    v.phase = ln.phase[j];
    v.noise_seed = ln.seed[j];
    v.bp = {ln.x1[j], ln.x2[j], ln.y1[j], ln.y2[j]};
    v.attack_noise = ln.attack_noise[j];

    std::array<float, kControlBlock>& noise = g.noise_of[j];
    std::array<float, kControlBlock>& turns = g.turns_of[j];
    alignas(32) std::array<float, kControlBlock> cos_t, sin_t;
    // Beyond its length a voice's phase reads as 0, as in the portable path.
    std::fill(turns.begin() + static_cast<std::ptrdiff_t>(len), turns.end(), 0.0f);
    for (std::size_t i = 0; i < kControlBlock; i += 8) {
      __m256 s, c;
      sincos_ps(_mm256_load_ps(turns.data() + i), s, c);
      _mm256_store_ps(sin_t.data() + i, s);
      _mm256_store_ps(cos_t.data() + i, c);
    }
    float* tone = voice_buf_.data();
    const SynthJob job =
        tone_job(v, len, m.vb.n, m.amp.data(), m.pc.data(), m.ps.data(), cos_t.data(), sin_t.data(), m.vb.gain1);
    if (job.top == 0) {
      std::fill_n(tone, len, 0.0f);
    } else {
      synth_harmonics_avx2(job, tone);
    }
    if (blew_up_avx2(tone, noise.data(), len)) {
      silence_voice(v, bf.dt);
      continue;
    }
    const std::size_t at = b0 + m.vb.start;
    mix_avx2(mix_[0].data() + at, tone, v.gain_l, len);
    mix_avx2(lp_in_[0].data() + at, noise.data(), v.gain_l, len);
    if (!single) {
      mix_avx2(mix_[1].data() + at, tone, v.gain_r, len);
      mix_avx2(lp_in_[1].data() + at, noise.data(), v.gain_r, len);
    }
    lp_used_ = true;
    end_block(v, m.amp, m.vb.gain1, m.inc1, m.vb.n, bf.dt);
  }
}

SORVANE_AVX2 void WindsEngine::render_avx2(std::size_t from, std::size_t to) {
  WideGroup g;
  for (std::size_t b0 = from; b0 < to; b0 += kControlBlock) {
    const BlockFactors bf = control_block(b0, std::min(kControlBlock, to - b0));
    const std::size_t n_voices = voices_.size();
    std::size_t vi = 0;
    while (vi < n_voices) {
      // Control work and levels of up to eight sounding voices, then their shimmer draws in
      // lanes, then their amplitudes, phases and breath filters; then the lanes' serial work
      // and each voice's tone and mix.
      vi = gather_group(g, vi, n_voices, bf);
      if (g.count == 0) break;
      draw_shimmer(g);
      shape_group(g, bf);
      if (g.count == 0) continue;
      run_group(g, f_attack_noise_);
      finish_group(g, b0, bf);
    }
  }
}

}  // namespace tessaline_core::stream::winds
