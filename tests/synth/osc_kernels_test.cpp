// The oscillator kernels: what they render against the analytic phasor, and the AVX2 and AVX-512
// forms against the portable ones, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <vector>

#include "tessaline-core/stream/synth/osc_kernels.hpp"
#include "tessaline-core/stream/synth/voice.hpp"
#include "tessaline-core/util/random.hpp"

namespace {

namespace ss = tessaline_core::stream::synth;
using ss::Complex;

constexpr double kRate = 48000.0;

// Restores the process's kernel path after a test forced one.
class KernelPaths : public ::testing::Test {
 protected:
  // gtest calls this even when a failed ASSERT has left the test body early, so a forced path does
  // not leak into the tests that follow.
  void TearDown() override { ss::set_kernel_path(saved_); }
  // Read while the fixture is constructed, before the body can force a path; gtest makes a new
  // fixture object for each test.
  ss::KernelPath saved_ = ss::kernel_path();
};

// The sizes are compared first, so memcmp cannot run past the shorter buffer. Comparing bytes is
// stricter than ==: 0.0f and -0.0f differ here, while two NaNs with the same bits match.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
bool same_bits(Complex a, Complex b) {
  return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
         std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
}

// The factor that carries a phasor over one sample: a turn of 2 pi freq / kRate and a shrink of
// exp(-decay / kRate), decay being a rate per second. At 440 Hz the turn is about 0.0576 rad;
// decay 0 leaves the magnitude at 1.
Complex step_at(double freq, double decay) {
  const double w = 2.0 * M_PI * freq / kRate;
  const double m = std::exp(-decay / kRate);
  return {m * std::cos(w), m * std::sin(w)};
}

TEST_F(KernelPaths, UnitStepAt440HzRendersA440HzSineOnEitherPath) {
  for (auto path : {ss::KernelPath::Portable, ss::KernelPath::Avx2, ss::KernelPath::Avx512}) {
    // A path that set_kernel_path refuses is skipped, so the loop tests what this machine can run.
    if (!ss::set_kernel_path(path)) continue;
    const Complex z{0.3, 0.4};  // amplitude 0.5, phase atan2(0.4, 0.3)
    const Complex s = step_at(440.0, 0.0);
    std::vector<float> buf(1024, 0.0f);
    const Complex end = ss::add_osc(z, s, ss::powers_of(s, buf.size()), buf);
    // Sample 0 is the imaginary part of z itself, before a step is applied: 0.4 here, which is
    // also 0.5 sin(phase).
    EXPECT_EQ(buf[0], static_cast<float>(z.im));
    const double phase = std::atan2(z.im, z.re);
    for (std::size_t k = 0; k < buf.size(); ++k) {
      const double want = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(k) / kRate + phase);
      ASSERT_NEAR(buf[k], want, 2e-6) << "sample " << k;
    }
    // The returned state belongs to sample 1024, the first one after the buffer, so a following
    // call can go on from it. It is held in double, hence 1e-12 here against 2e-6 for the float
    // samples.
    const double t = 1024.0 / kRate;
    EXPECT_NEAR(end.im, 0.5 * std::sin(2.0 * M_PI * 440.0 * t + phase), 1e-12);
    EXPECT_NEAR(end.re, 0.5 * std::cos(2.0 * M_PI * 440.0 * t + phase), 1e-12);
  }
}

TEST_F(KernelPaths, ShortCallsUseLaneStartsAndReturnTheExactPower) {
  const Complex z{0.1, -0.7};
  const Complex s = step_at(1000.0, 3.0);
  // Up to eight samples must match plain repeated multiplication exactly. The sizes cover an empty
  // buffer, partial groups and one full group of eight.
  for (std::size_t n : {0u, 1u, 5u, 7u, 8u}) {
    SCOPED_TRACE(n);
    std::vector<float> buf(n, 1.0f);
    const ss::Powers p = ss::powers_of(s, n);
    const Complex end = ss::add_osc(z, s, p, buf);
    Complex zk = z;
    for (std::size_t k = 0; k < n; ++k) {
      // The phasor is rounded to float before it is added to the 1.0f already in the buffer;
      // rounding the double sum once instead could give another last bit.
      EXPECT_EQ(buf[k], 1.0f + static_cast<float>(zk.im));
      zk = ss::mul(zk, s);
    }
    if (n == 0) {
      EXPECT_TRUE(same_bits(end, z));
    } else {
      // The end state is a single product with step_n, not the result of n successive steps. The
      // two round differently, so the bits are checked against the product and the stepped zk only
      // has to lie within 1e-15.
      EXPECT_TRUE(same_bits(end, ss::mul(z, p.step_n)));
      EXPECT_NEAR(end.im, zk.im, 1e-15);
    }
  }
}

// One run of a kernel: a sample count, a frequency in Hz and a decay rate per second.
struct Case {
  std::size_t n;
  double freq, decay;
};
// The counts fall on and beside multiples of eight (7, 8, 9 and 1023, 1024), so both whole groups
// and leftovers are run. 21000 Hz stays under the 24000 Hz Nyquist limit even after the tests
// detune it by up to 3 %.
constexpr Case kCases[] = {{1, 100, 0}, {7, 5000, 9}, {8, 440, 1}, {9, 21000, 40}, {100, 27.5, 0.2},
                           {1023, 3000, 4}, {1024, 13000, 70}};

TEST_F(KernelPaths, Avx2FormsEqualThePortableFormsBitForBit) {
  if (!ss::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // A fixed seed makes the draws repeat from run to run. No draw depends on which instruction sets
  // are present, so each case gets the same numbers on any machine that gets this far.
  tessaline_core::util::SplitMix64 rng(0x5eed);
  std::printf("seed 0x5eed\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    const Complex z{rng.uniform() - 0.5, rng.uniform() - 0.5}, z2{rng.uniform() - 0.5, rng.uniform() - 0.5};
    const Complex s = step_at(c.freq, c.decay), s2 = step_at(c.freq * 1.01, c.decay * 2.0);
    const ss::Powers p = ss::powers_of(s, c.n), p2 = ss::powers_of(s2, c.n);
    const float w = 0.9f, u = 1.05f, v = -0.2f;
    std::vector<float> seed_buf(c.n);
    // The kernels add to what the buffer holds. Starting from non-zero noise shows up a form that
    // overwrites, or that rounds its sum in another order.
    for (float& x : seed_buf) x = static_cast<float>(rng.uniform());

    auto a1 = seed_buf, b1 = seed_buf;
    // The detail forms take the powers before the step, the reverse of the public add_osc.
    const Complex ea = ss::detail::add_osc_portable(z, p, s, a1);
    const Complex eb = ss::detail::add_osc_avx2(z, p, s, b1);
    EXPECT_TRUE(same_bits(a1, b1));
    EXPECT_TRUE(same_bits(ea, eb));

    auto a2 = seed_buf, a3 = seed_buf, b2 = seed_buf, b3 = seed_buf;
    EXPECT_TRUE(same_bits(ss::detail::add_osc_stereo_portable(z, p, s, w, u, v, a2, a3),
                          ss::detail::add_osc_stereo_avx2(z, p, s, w, u, v, b2, b3)));
    EXPECT_TRUE(same_bits(a2, b2));
    EXPECT_TRUE(same_bits(a3, b3));

    for (bool stereo : {false, true}) {
      ss::PairMember pa{z, s, p, w, u, v}, pb{z2, s2, p2, 1.2f, 0.4f, 0.3f};
      // The pair kernels advance z inside their members, so the second form needs copies made
      // before the first one runs.
      ss::PairMember qa = pa, qb = pb;
      // Both buffers are passed and compared in mono too, so the forms must also agree on what
      // they do with the second one then.
      auto x1 = seed_buf, x2 = seed_buf, y1 = seed_buf, y2 = seed_buf;
      ss::detail::add_osc_pair_portable(pa, pb, stereo, x1, x2);
      ss::detail::add_osc_pair_avx2(qa, qb, stereo, y1, y2);
      EXPECT_TRUE(same_bits(x1, y1)) << "stereo " << stereo;
      EXPECT_TRUE(same_bits(x2, y2)) << "stereo " << stereo;
      EXPECT_TRUE(same_bits(pa.z, qa.z) && same_bits(pb.z, qb.z));
      // This ends only the current mono or stereo pass; the gain ramps further down are still
      // checked without AVX-512.
      if (!ss::cpu_has_avx512()) continue;
      // Built from the starting values again, because pa and pb have already moved to their end
      // states.
      ss::PairMember ra = {z, s, p, w, u, v}, rb = {z2, s2, p2, 1.2f, 0.4f, 0.3f};
      auto v1 = seed_buf, v2 = seed_buf;
      ss::detail::add_osc_pair_avx512(ra, rb, stereo, v1, v2);
      EXPECT_TRUE(same_bits(x1, v1)) << "AVX-512, stereo " << stereo;
      EXPECT_TRUE(same_bits(x2, v2)) << "AVX-512, stereo " << stereo;
      EXPECT_TRUE(same_bits(pa.z, ra.z) && same_bits(pb.z, rb.z));
    }

    // The output holds c.n samples for each ramp, so three ramps of 100 samples fill 300 floats.
    for (std::size_t ramps : {1u, 3u, 8u}) {
      float g1[8], g2[8], t[8];
      // Eight gains and targets are drawn whatever the ramp count, and both forms start from the
      // same gains, which the call updates in place.
      for (std::size_t j = 0; j < 8; ++j) {
        g1[j] = g2[j] = static_cast<float>(rng.uniform());
        t[j] = static_cast<float>(rng.uniform());
      }
      std::vector<float> o1(ramps * c.n), o2(ramps * c.n);
      ss::detail::land_gains_portable(g1, t, 0.0003f, o1, c.n);
      ss::detail::land_gains_avx2(g2, t, 0.0003f, o2, c.n);
      EXPECT_TRUE(same_bits(o1, o2));
      // Only the gains of the ramps asked for are compared; the rest of the array is not part of
      // the call.
      EXPECT_EQ(std::memcmp(g1, g2, sizeof(float) * ramps), 0);
    }
  }
}

// A gliding oscillator gives the bits of rendering into a cleared scratch and adding the ramp
// times the scratch; the fused forms (two pairs, up to four glides a call) give the bits of
// their members one call at a time.
TEST_F(KernelPaths, GlidingAndFusedFormsEqualTheirOneByOneReferencesBitForBit) {
  tessaline_core::util::SplitMix64 rng(0x91de);
  std::printf("seed 0x91de\n");
  const bool avx2 = ss::cpu_has_avx2();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    std::vector<float> seed_buf(c.n), ramp(c.n);
    for (float& x : seed_buf) x = static_cast<float>(rng.uniform() - 0.5);
    for (float& x : ramp) x = static_cast<float>(rng.uniform());
    ss::PairMember m[4];
    for (std::size_t i = 0; i < 4; ++i) {
      // Each member is 1 % of c.freq above the one before and decays faster by 1 per second, so
      // members that got swapped or reused would change the result.
      const Complex s = step_at(c.freq * (1.0 + 0.01 * static_cast<double>(i)), c.decay + static_cast<double>(i));
      m[i] = {{rng.uniform() - 0.5, rng.uniform() - 0.5}, s, ss::powers_of(s, c.n),
              static_cast<float>(rng.uniform()), static_cast<float>(rng.uniform()), static_cast<float>(rng.uniform() - 0.5)};
    }
    for (bool stereo : {false, true}) {
      SCOPED_TRACE(stereo ? "stereo" : "mono");
      // Reference: scratch, then ramp times scratch.
      auto l = seed_buf, r = seed_buf;
      std::vector<float> sl(c.n, 0.0f), sr(c.n, 0.0f);
      // The mono reference takes no w, u or v, so the gliding form must ignore these gains when
      // stereo is false.
      const Complex end = stereo ? ss::detail::add_osc_stereo_portable(m[0].z, m[0].p, m[0].s, m[0].w, m[0].u, m[0].v, sl, sr)
                                 : ss::detail::add_osc_portable(m[0].z, m[0].p, m[0].s, sl);
      for (std::size_t k = 0; k < c.n; ++k) {
        l[k] += ramp[k] * sl[k];
        // In mono r keeps its starting noise, so the later comparison with gr also proves that the
        // gliding form leaves the right buffer alone.
        if (stereo) r[k] += sr[k] * ramp[k];
      }
      auto gl = seed_buf, gr = seed_buf;
      const Complex e = ss::detail::add_osc_gliding_portable(m[0].z, m[0].p, m[0].s, m[0].w, m[0].u, m[0].v, stereo,
                                                             ramp.data(), gl, gr);
      EXPECT_TRUE(same_bits(gl, l));
      EXPECT_TRUE(same_bits(gr, r));
      // The ramp scales what is added, never the phasor: the end state is that of the oscillator
      // without a glide.
      EXPECT_TRUE(same_bits(e, end));
      // Leaves the whole pass, the AVX-512 checks below included.
      if (!avx2) continue;
      for (std::size_t count = 1; count <= 4; ++count) {
        auto ol = seed_buf, orr = seed_buf, fl = seed_buf, fr = seed_buf;
        ss::GlideMember g[4];
        for (std::size_t i = 0; i < count; ++i) {
          // The portable calls pile up in ol and orr in member order. Float addition is not
          // associative, so the fused call must reproduce the sums of that order. m itself stays
          // unchanged for the later checks.
          g[i] = {m[i], ramp.data()};
          (void)ss::detail::add_osc_gliding_portable(m[i].z, m[i].p, m[i].s, m[i].w, m[i].u, m[i].v, stereo,
                                                     ramp.data(), ol, orr);
        }
        ss::detail::add_osc_glides_avx2(g, count, stereo, fl, fr);
        EXPECT_TRUE(same_bits(fl, ol)) << count;
        EXPECT_TRUE(same_bits(fr, orr)) << count;
        for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(same_bits(g[i].m.z, mul(m[i].z, m[i].p.step_n)));
        if (!ss::cpu_has_avx512()) continue;
        auto wl = seed_buf, wr = seed_buf;
        // Odd members start halfway along the ramp. With c.n = 9 they start at 4 and read 5
        // values, ending exactly at the ramp's end; with c.n = 1 the offset is 0.
        for (std::size_t i = 0; i < count; ++i) g[i] = {m[i], ramp.data() + (i % 2) * (c.n / 2)};
        // The references still hold the full-length sums from the AVX2 check and must start again
        // from the noise.
        ol = seed_buf;
        orr = seed_buf;
        const std::size_t len = c.n - c.n / 2;  // each member on its own stretch of the ramp
        for (std::size_t i = 0; i < count; ++i) {
          (void)ss::detail::add_osc_gliding_portable(m[i].z, m[i].p, m[i].s, m[i].w, m[i].u, m[i].v, stereo,
                                                     g[i].ramp, {ol.data(), len}, {orr.data(), len});
        }
        // Only the first len samples may change, and since whole buffers are compared, a write
        // past len shows. The states still move by step_n, the power for c.n samples, not for len.
        ss::detail::add_osc_glides_avx512(g, count, stereo, {wl.data(), len}, {wr.data(), len});
        EXPECT_TRUE(same_bits(wl, ol)) << "AVX-512, " << count;
        EXPECT_TRUE(same_bits(wr, orr)) << "AVX-512, " << count;
        for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(same_bits(g[i].m.z, mul(m[i].z, m[i].p.step_n)));
      }
      auto pl = seed_buf, pr = seed_buf, ql = seed_buf, qr = seed_buf;
      ss::PairMember a[4] = {m[0], m[1], m[2], m[3]}, b[4] = {m[0], m[1], m[2], m[3]};
      // The reference is two pair calls, not four single ones, because a pair's sum may round
      // differently from adding its members one after the other.
      ss::detail::add_osc_pair_portable(a[0], a[1], stereo, pl, pr);
      ss::detail::add_osc_pair_portable(a[2], a[3], stereo, pl, pr);
      ss::detail::add_osc_two_pairs_avx2(b[0], b[1], b[2], b[3], stereo, ql, qr);
      EXPECT_TRUE(same_bits(pl, ql));
      EXPECT_TRUE(same_bits(pr, qr));
      for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(a[i].z, b[i].z));
      if (!ss::cpu_has_avx512()) continue;
      if (!stereo) {  // two into one buffer: the bits of one add_osc after the other
        auto one = seed_buf, two = seed_buf;
        const Complex e0 = ss::detail::add_osc_portable(m[0].z, m[0].p, m[0].s, one);
        const Complex e1 = ss::detail::add_osc_portable(m[1].z, m[1].p, m[1].s, one);
        ss::PairMember t0 = m[0], t1 = m[1];
        ss::detail::add_osc_two_avx512(t0, t1, two);
        EXPECT_TRUE(same_bits(one, two));
        EXPECT_TRUE(same_bits(t0.z, e0) && same_bits(t1.z, e1));
      }
      auto zl = seed_buf, zr = seed_buf;
      // Fresh copies again, as a and b have been advanced by the calls above.
      ss::PairMember wz[4] = {m[0], m[1], m[2], m[3]};
      ss::detail::add_osc_two_pairs_avx512(wz[0], wz[1], wz[2], wz[3], stereo, zl, zr);
      EXPECT_TRUE(same_bits(pl, zl)) << "AVX-512";
      EXPECT_TRUE(same_bits(pr, zr)) << "AVX-512";
      for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(a[i].z, wz[i].z));
    }
  }
}

TEST_F(KernelPaths, PairEqualsEachAloneWithinSinglePrecision) {
  const Complex s1 = step_at(220.0, 1.0), s2 = step_at(221.0, 1.5);
  const ss::Powers p1 = ss::powers_of(s1, 1024), p2 = ss::powers_of(s2, 1024);
  ss::PairMember a{{0.2, 0.1}, s1, p1, 0.8f, 1.1f, 0.3f}, b{{-0.1, 0.3}, s2, p2, 1.3f, 0.6f, -0.2f};
  std::vector<float> l(1024, 0.0f), r(1024, 0.0f), l2(1024, 0.0f), r2(1024, 0.0f);
  // The portable pair is set against the public single form, which runs on the current kernel
  // path. The order of rounding differs, so the samples agree to 1e-6 and not in every bit.
  ss::detail::add_osc_pair_portable(a, b, true, l, r);
  ss::add_osc_stereo({0.2, 0.1}, s1, p1, 0.8f, 1.1f, 0.3f, l2, r2);
  ss::add_osc_stereo({-0.1, 0.3}, s2, p2, 1.3f, 0.6f, -0.2f, l2, r2);
  for (std::size_t k = 0; k < 1024; ++k) {
    ASSERT_NEAR(l[k], l2[k], 1e-6f);
    ASSERT_NEAR(r[k], r2[k], 1e-6f);
  }
}

TEST(NoiseBurst, PastItsLengthAddsNothingAndKeepsItsState) {
  ss::Noise n;
  n.b0 = 0.1;
  n.b2 = -0.1;
  n.a1 = -1.5;
  n.a2 = 0.8;
  n.rng = 42;
  n.gain = 1.0;
  n.tau = 0.01;
  n.rise = 10;
  n.len = 100;
  std::vector<float> buf(64, 0.0f);
  // The second argument is the burst's age in samples. At age 90 of 100 ten samples are left, so
  // indices 0 to 9 sound and the rest stays zero.
  n.add(buf, 90, kRate);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_NE(buf[i], 0.0f);
  for (std::size_t i = 10; i < 64; ++i) EXPECT_EQ(buf[i], 0.0f);
  const ss::Noise before = n;
  std::vector<float> quiet(64, 0.0f);
  // Age 100 equals the length, the first age at which nothing is left. The generator must not be
  // advanced either, which the comparison with the copy shows.
  n.add(quiet, 100, kRate);
  for (float x : quiet) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(n.rng, before.rng);
  EXPECT_EQ(n.y1, before.y1);
}

TEST(PowerCache, KeepsItsPowersUntilTheStepOrTheCountChanges) {
  ss::Osc o;
  const Complex s = step_at(500.0, 2.0);
  // Kept as a copy, so it can still be compared after the next call has changed the cached powers.
  const ss::Powers first = o.powers(s, 300);
  EXPECT_TRUE(same_bits(first.step_n, ss::power(s, 300)));
  // An independent reference by 300 successive products; its rounding differs from that of
  // power(), hence the tolerance.
  std::complex<double> ref(1.0, 0.0);
  for (int i = 0; i < 300; ++i) ref *= std::complex<double>(s.re, s.im);
  EXPECT_NEAR(first.step_n.re, ref.real(), 1e-12);
  EXPECT_NEAR(first.step_n.im, ref.imag(), 1e-12);
  EXPECT_EQ(o.pow_n, 300u);
  const ss::Powers other = o.powers(s, 12);
  // step8 depends on the step alone, so a new count must leave its bits as they were while step_n
  // is worked out for 12.
  EXPECT_TRUE(same_bits(other.step8, first.step8));
  EXPECT_TRUE(same_bits(other.step_n, ss::power(s, 12)));
  EXPECT_TRUE(same_bits(ss::power(s, 0), Complex{1.0, 0.0}));
}

}  // namespace
