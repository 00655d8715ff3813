// The look-ahead limiter: ceiling held, the ramp before a peak, recovery, bad input, no
// allocation in the block call.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/loudness/limiter.hpp"
#include "tests/loudness/signals.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using tessaline_core::loudness::Limiter;

TEST(Limiter, SinglePeakLeavesAtTheCeilingAfterTheRampAndRecovers) {
  const double rate = 48000;
  Limiter lim = Limiter::with_ceiling(rate, 1.0f);
  const std::size_t l = lim.latency();
  ASSERT_EQ(l, 240u);
  // The peak comes at sample L; a constant 0.001 on the right shows the applied gain.
  const std::size_t n = 3 * l + 48000;
  std::vector<float> left(n, 0.0f);
  std::vector<float> right(n, 0.001f);
  left[l] = 2.0f;
  EXPECT_EQ(lim.process(left, right, 1.0f, 1.0f), 0.5f);
  for (std::size_t i = 0; i < l; ++i) EXPECT_EQ(right[i], 0.0f);  // the delay line starts empty
  EXPECT_EQ(left[2 * l], 1.0f);  // exactly the ceiling, L samples late
  // Over the L output samples before it the gain ramps down in a straight line to 0.5.
  for (std::size_t i = l; i < 2 * l; ++i) {
    const double want = 1.0 - 0.5 * static_cast<double>(i - l + 1) / static_cast<double>(l);
    EXPECT_NEAR(right[i] / 0.001, want, 1e-5) << i;
  }
  // Held at 0.5 for L samples, then recovering with a 200 ms time constant, seen through the
  // mean of the last L targets (about L/2 samples late).
  EXPECT_NEAR(right[2 * l] / 0.001, 0.5, 1e-5);
  EXPECT_GT(right[2 * l + 2] / 0.001, 0.5);
  const std::size_t t = 2 * l + 1 + static_cast<std::size_t>(0.2 * rate) + l / 2;
  EXPECT_NEAR(right[t] / 0.001, 1.0 - 0.5 * std::exp(-1.0), 2e-3);
  EXPECT_GT(right[n - 1] / 0.001, 0.99);
}

TEST(Limiter, HoldsItsCeilingOnLoudRampedNoise) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "file");
    const double rate = 44100;
    const float ceiling = live ? 0.891f : 0.5f;
    Limiter lim = live ? Limiter::live(rate) : Limiter::with_ceiling(rate, ceiling);
    auto left = loudness_test::noise(11, 44100 * 3, 0.8);
    auto right = loudness_test::noise(12, 44100 * 3, 0.3);
    float smallest = 1.0f;
    float out_peak = 0.0f;
    for (std::size_t b = 0; b * 1024 < left.size(); ++b) {
      const std::size_t len = std::min<std::size_t>(1024, left.size() - b * 1024);
      const float g0 = 0.5f + static_cast<float>(b % 7);
      const float g1 = 0.5f + static_cast<float>((b + 1) % 7);
      smallest = std::fmin(smallest, lim.process(std::span(left).subspan(b * 1024, len),
                                                 std::span(right).subspan(b * 1024, len), g0, g1));
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      out_peak = std::fmax(out_peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
    }
    EXPECT_LE(out_peak, ceiling * (1.0f + 1e-6f));
    EXPECT_GT(out_peak, ceiling * 0.99f);
    EXPECT_LT(smallest, 0.2f);
  }
}

TEST(Limiter, InputGainRampsAcrossTheBlock) {
  Limiter lim = Limiter::with_ceiling(1000, 10.0f);  // L = 5
  std::vector<float> left(100, 1.0f);
  std::vector<float> right(100, 1.0f);
  lim.process(left, right, 0.0f, 1.0f);
  for (std::size_t i = 5; i < 100; ++i) EXPECT_FLOAT_EQ(left[i], static_cast<float>(i - 5) * 0.01f) << i;
}

TEST(Limiter, BadSamplesComeOutAsZeroAndDoNotMoveTheGain) {
  Limiter lim = Limiter::with_ceiling(1000, 1.0f);
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> left{0.5f, std::nanf(""), inf, -inf, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::vector<float> right{0.5f, 0.5f, 0.5f, 0.5f, std::nanf(""), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(lim.process(left, right, 1.0f, 1.0f), 1.0f);
  const std::vector<float> want_left{0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0.5f};
  const std::vector<float> want_right{0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0.5f};
  EXPECT_EQ(left, want_left);
  EXPECT_EQ(right, want_right);
  // A huge gain that makes the product infinite is treated the same way.
  std::vector<float> l2(10, 1e30f);
  std::vector<float> r2(10, 0.0f);
  EXPECT_EQ(lim.process(l2, r2, 1e30f, 1e30f), 1.0f);
}

TEST(Limiter, EmptyBlockReturnsOneAndChangesNothing) {
  Limiter lim = Limiter::with_ceiling(1000, 1.0f);
  std::vector<float> a{3.0f};
  std::vector<float> b{0.0f};
  EXPECT_EQ(lim.process({}, {}, 1.0f, 2.0f), 1.0f);
  // The state is untouched: the same peak then behaves as on a fresh limiter.
  Limiter fresh = Limiter::with_ceiling(1000, 1.0f);
  std::vector<float> a2 = a;
  std::vector<float> b2 = b;
  EXPECT_EQ(lim.process(a, b, 1.0f, 1.0f), fresh.process(a2, b2, 1.0f, 1.0f));
}

TEST(Limiter, LiveRecoversInAStraightLineAfterLongLimiting) {
  const double rate = 1000;
  Limiter lim = Limiter::live(rate);
  ASSERT_TRUE(lim.is_live());
  // 3 s at 4x the ceiling: the gain and the slow level settle near -12 dB.
  std::vector<float> loud(3000, 0.891f * 4.0f);
  std::vector<float> zero(3000, 0.0f);
  lim.process(loud, zero, 1.0f, 1.0f);
  // Then quiet: a probe of 0.01 shows the applied gain.
  std::vector<float> probe(3000, 0.01f);
  std::vector<float> z2(3000, 0.0f);
  lim.process(probe, z2, 1.0f, 1.0f);
  std::vector<double> db(probe.size());
  for (std::size_t i = 0; i < probe.size(); ++i) db[i] = 20.0 * std::log10(probe[i] / 0.01);
  // Somewhere after the hold the gain climbs 5 dB per second: 0.5 dB per 100 samples, evenly.
  const double d1 = db[1100] - db[1000];
  const double d2 = db[1300] - db[1200];
  EXPECT_NEAR(d1, 0.5, 0.03);
  EXPECT_NEAR(d2, 0.5, 0.03);
  EXPECT_LT(db[1000], -6.0);

  // A file limiter recovers exponentially instead: faster at first, then slower.
  Limiter file = Limiter::with_ceiling(rate, 0.891f);
  std::vector<float> loud2(3000, 0.891f * 4.0f);
  std::vector<float> zero2(3000, 0.0f);
  file.process(loud2, zero2, 1.0f, 1.0f);
  std::vector<float> p2(3000, 0.01f);
  std::vector<float> z3(3000, 0.0f);
  file.process(p2, z3, 1.0f, 1.0f);
  EXPECT_GT(p2[2999] / 0.01f, 0.99f);
}

TEST(Limiter, LiveSettingsOnAFileLimiterMakeTheLiveKind) {
  Limiter live = Limiter::live(44100);
  Limiter built = Limiter::with_ceiling(44100, 0.891f);
  built.set_smoothing(static_cast<float>(1.0 - std::exp(-4.0 / 44100.0)));
  built.set_release_db(static_cast<float>(5.0 / 44100.0));
  EXPECT_TRUE(built.is_live());
  auto l1 = loudness_test::noise(21, 44100, 3.0);
  auto r1 = loudness_test::noise(22, 44100, 1.0);
  auto l2 = l1;
  auto r2 = r1;
  EXPECT_EQ(live.process(l1, r1, 1.0f, 1.0f), built.process(l2, r2, 1.0f, 1.0f));
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

TEST(Limiter, BlockCallAllocatesNothing) {
  Limiter lim = Limiter::live(48000);
  auto left = loudness_test::noise(5, 1024, 2.0);
  auto right = loudness_test::noise(6, 1024, 2.0);
  sorvane_test::AllocationCount count;
  for (int i = 0; i < 50; ++i) lim.process(left, right, 1.0f, 0.7f);
  EXPECT_EQ(count.count(), 0u);
}

}  // namespace
