/*
 * Covers the numeric helpers at the inputs where plain C++ is undefined or surprising: casts out
 * of range, NaN in comparisons, signed zeros and denormals. The random stream is checked against
 * known outputs and for its ranges, and the guard by reading the processor's floating-point
 * control register.
 */
#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace tu = tessaline_core::util;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(SaturatingCast, EveryInputHasADefinedResult) {
  EXPECT_EQ(tu::sat_cast<std::uint8_t>(kNaN), 0);
  EXPECT_EQ(tu::sat_cast<std::uint8_t>(-5.0), 0);
  EXPECT_EQ(tu::sat_cast<std::uint8_t>(255.9), 255);
  EXPECT_EQ(tu::sat_cast<std::uint8_t>(1e300), 255);
  EXPECT_EQ(tu::sat_cast<std::int32_t>(-kInf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(tu::sat_cast<std::int32_t>(kInf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(tu::sat_cast<std::int32_t>(-2.9), -2);
  // This literal is 2^64, one more than the type holds, so it saturates.
  EXPECT_EQ(tu::sat_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  // 2^53 + 1 has no double; the literal is already 2^53 before the cast.
  EXPECT_EQ(tu::sat_cast<std::uint64_t>(9007199254740993.0), 9007199254740992ULL);
  EXPECT_EQ(tu::sat_cast<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(tu::sat_cast<std::int16_t>(32767.5f), 32767);
}

TEST(SaturatingCast, RoundingTakesHalvesAwayFromZero) {
  EXPECT_EQ(tu::round_cast<std::int32_t>(2.5), 3);
  EXPECT_EQ(tu::round_cast<std::int32_t>(-2.5), -3);
  // Rounding gives -1 first, which then saturates to 0.
  EXPECT_EQ(tu::round_cast<std::uint64_t>(-0.5), 0u);
  EXPECT_EQ(tu::round_cast<std::uint32_t>(kNaN), 0u);
}

TEST(NanIgnoringMinMax, ANanArgumentLoses) {
  EXPECT_EQ(tu::nan_min(kNaN, 3.0), 3.0);
  EXPECT_EQ(tu::nan_max(2.0, kNaN), 2.0);
  EXPECT_EQ(tu::nan_max(-1.0f, 4.0f), 4.0f);
  EXPECT_EQ(tu::clamp(5.0, 0.0, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(tu::clamp(kNaN, 0.0, 1.0)));
  EXPECT_EQ(tu::clamp(0.5, 1.0, 0.0), 1.0);  // reversed bounds: defined, the lower bound wins
}

TEST(TotalOrder, SortsNegativeZeroBeforeZeroAndNansAtTheEnds) {
  // Ordinary < is no valid sort order once NaN is present, hence the total order. Below, signbit
  // separates values that == cannot.
  std::vector<double> v = {1.0, -kNaN, kNaN, 0.0, -0.0, -kInf, kInf, -1.0};
  std::stable_sort(v.begin(), v.end(), tu::total_order_less);
  EXPECT_TRUE(std::isnan(v[0]) && std::signbit(v[0]));
  EXPECT_EQ(v[1], -kInf);
  EXPECT_EQ(v[2], -1.0);
  EXPECT_TRUE(v[3] == 0 && std::signbit(v[3]));
  EXPECT_TRUE(v[4] == 0 && !std::signbit(v[4]));
  EXPECT_EQ(v[5], 1.0);
  EXPECT_EQ(v[6], kInf);
  EXPECT_TRUE(std::isnan(v[7]) && !std::signbit(v[7]));
  EXPECT_FALSE(tu::same_bits(0.0, -0.0));
}

TEST(SplitMix64, MatchesThePublishedReferenceStream) {
  // Reference values of SplitMix64 seeded with 1234567.
  tu::SplitMix64 r(1234567);
  EXPECT_EQ(r.next(), 6457827717110365317ULL);
  EXPECT_EQ(r.next(), 3203168211198807973ULL);
  EXPECT_EQ(r.next(), 9817491932198370423ULL);
}

TEST(SplitMix64, UniformAndGaussStayInTheirRanges) {
  tu::SplitMix64 r(42);
  double sum = 0, sq = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double u = r.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    double g = r.gauss();
    ASSERT_GE(g, -3.464);
    ASSERT_LE(g, 3.465);
    sum += g;
    sq += g * g;
  }
  // For 20000 draws of unit variance the mean's standard error is about 0.007, so 0.05 is a wide
  // margin, and the fixed seed makes the result repeatable.
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(sq / n, 1.0, 0.05);
  // A gauss draw takes four draws of the stream.
  tu::SplitMix64 a(7), b(7);
  a.gauss();
  for (int i = 0; i < 4; ++i) b.next();
  EXPECT_EQ(a.state(), b.state());
}

TEST(FtzGuard, FlushesDenormalsAndRestoresTheCallersMode) {
  const unsigned before = _mm_getcsr();
  {
    tu::FtzGuard g;
    // 0x8000 flushes denormal results to zero and 0x0040 reads denormal inputs as zero; both bits
    // must be set.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    // volatile keeps the multiplication at run time, where the guard's mode applies. Without the
    // guard the product, about 1e-41, would be a nonzero denormal.
    volatile float tiny = 1e-38f;
    volatile float r = tiny * 1e-3f;
    EXPECT_EQ(r, 0.0f);
  }
  EXPECT_EQ(_mm_getcsr(), before);
}
