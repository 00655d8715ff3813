#include "tessaline-core/stream/conv/kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/stream/conv/aligned_floats.hpp"
#include "tessaline-core/stream/conv/plans.hpp"
#include "tests/conv/conv_support.hpp"

namespace {

namespace conv = tessaline_core::stream::conv;
namespace detail = tessaline_core::stream::conv::detail;

// Bin counts around the four-bin step, and the two transform sizes in use.
constexpr std::size_t kBins[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 1025, 8193};

class KernelFamilies : public testing::Test {
 protected:
  void SetUp() override {
    if (!conv::cpu_has_avx2()) GTEST_SKIP() << "processor without AVX2";
  }
  void TearDown() override { conv::set_kernels(conv::KernelChoice::automatic); }
};

// Both families form each complex product with the same two roundings and no fused
// multiply-add, so a single product accumulates bit for bit alike.
TEST_F(KernelFamilies, SingleProductIsBitIdentical) {
  for (std::size_t bins : kBins) {
    const std::vector<float> h = conv_test::noise(2 * bins, 1), x = conv_test::noise(2 * bins, 2);
    std::vector<float> a = conv_test::noise(2 * bins, 3), b = a;
    detail::mac_generic(a.data(), h.data(), x.data(), bins);
    detail::mac_avx2(b.data(), h.data(), x.data(), bins);
    EXPECT_EQ(a, b) << bins;
  }
}

// The paired and 2x2 forms add the products in another order (the AVX2 2x2 form sums both
// products of an accumulator before adding), so each result bin may differ by a rounding of
// each addition: at most 3 · 2^-24 times the sum of the magnitudes of its terms.
TEST_F(KernelFamilies, PairAnd2x2AgreeWithinFloatRounding) {
  for (std::size_t bins : kBins) {
    SCOPED_TRACE(bins);
    const std::size_t n = 2 * bins;
    const auto h11 = conv_test::noise(n, 4), h12 = conv_test::noise(n, 5),
               h21 = conv_test::noise(n, 6), h22 = conv_test::noise(n, 7),
               x1 = conv_test::noise(n, 8), x2 = conv_test::noise(n, 9),
               a0 = conv_test::noise(n, 10);
    std::vector<float> g1 = a0, g2 = a0, v1 = a0, v2 = a0;
    conv::set_kernels(conv::KernelChoice::generic);
    conv::mac_2x2(g1, g2, h11, h12, h21, h22, x1, x2);
    conv::set_kernels(conv::KernelChoice::avx2);
    conv::mac_2x2(v1, v2, h11, h12, h21, h22, x1, x2);
    for (std::size_t i = 0; i < n; ++i) {
      // Every term of a product is at most |h|·|x| ≤ 1 in magnitude; four per bin and acc.
      const double scale = std::abs(a0[i]) + 4.0;
      ASSERT_LE(std::abs(g1[i] - v1[i]), 3.0 * 0x1p-24 * scale) << i;
      ASSERT_LE(std::abs(g2[i] - v2[i]), 3.0 * 0x1p-24 * scale) << i;
    }

    std::vector<float> p1 = a0, p2 = a0, q1 = a0, q2 = a0;
    conv::set_kernels(conv::KernelChoice::generic);
    conv::mac_pair(p1, p2, h11, h12, x1);
    conv::set_kernels(conv::KernelChoice::avx2);
    conv::mac_pair(q1, q2, h11, h12, x1);
    EXPECT_EQ(p1, q1);
    EXPECT_EQ(p2, q2);
  }
}

// Different summation orders: the error of an n-term float sum is at most (n - 1) · 2^-24 times
// the sum of the magnitudes of its terms, for each of the two orders.
TEST_F(KernelFamilies, DotProductsAgreeWithinSummationBound) {
  for (std::size_t n : {0u, 1u, 5u, 15u, 16u, 17u, 100u, 1024u}) {
    const auto a = conv_test::noise(n, 11), b = conv_test::noise(n, 12);
    double magnitude = 0.0;
    for (std::size_t i = 0; i < n; ++i) magnitude += std::abs(double{a[i]} * b[i]);
    const double bound = 2.0 * static_cast<double>(n) * 0x1p-24 * magnitude;
    EXPECT_LE(std::abs(detail::dot_generic(a.data(), b.data(), n) -
                       detail::dot_avx2(a.data(), b.data(), n)),
              bound)
        << n;
  }
}

// Each output of a correlation adds its products in tap order in every lane and in the scalar
// rest, so both families give the same bits, output by output, as a plain float loop; output
// counts around the 8-, 16- and 32-lane steps.
TEST_F(KernelFamilies, CorrelationIsBitIdenticalToThePlainSum) {
  for (std::size_t taps : {1u, 7u, 64u, 1024u}) {
    for (std::size_t n : {0u, 1u, 5u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u}) {
      SCOPED_TRACE(testing::Message() << taps << " taps, " << n << " outputs");
      const auto x = conv_test::noise(n + taps - 1, 13), w = conv_test::noise(taps, 14);
      std::vector<float> want(n);
      for (std::size_t k = 0; k < n; ++k) {
        float s = 0.0f;
        for (std::size_t i = 0; i < taps; ++i) s += w[i] * x[k + i];
        want[k] = s;
      }
      std::vector<float> g(n, 7.0f), v(n, 7.0f);
      detail::correlate_generic(x.data(), w.data(), taps, g.data(), n);
      detail::correlate_avx2(x.data(), w.data(), taps, v.data(), n);
      EXPECT_EQ(g, want);
      EXPECT_EQ(v, want);
    }
  }
}

TEST(KernelLengths, WorkOverTheShortestSpanInWholeBins) {
  conv::set_kernels(conv::KernelChoice::generic);
  std::vector<float> acc(10, 0.0f);
  const std::vector<float> h(7, 1.0f), x(12, 1.0f);  // 3 whole bins in h
  conv::mac(acc, h, x);
  // (1 + i)(1 + i) = 2i per bin.
  EXPECT_EQ(acc, (std::vector<float>{0, 2, 0, 2, 0, 2, 0, 0, 0, 0}));
  conv::set_kernels(conv::KernelChoice::automatic);
}

TEST(Plans, OneLengthIsPlannedOnceAndRoundTripsTimesN) {
  const conv::Plans a = conv::plans(2048);
  const conv::Plans b = conv::plans(2048);
  EXPECT_EQ(a.forward.get(), b.forward.get());
  EXPECT_EQ(a.inverse.get(), b.inverse.get());
  EXPECT_NE(conv::plans(16).forward.get(), a.forward.get());

  const std::size_t n = 2048;
  conv::AlignedFloats time(n), spectrum(conv::spectrum_stride(n / 2 + 1));
  const std::vector<float> x = conv_test::noise(n, 13);
  std::copy(x.begin(), x.end(), time.data());
  a.forward->run(time.data(), spectrum.data());
  EXPECT_EQ(spectrum[1], 0.0f);
  a.inverse->run(spectrum.data(), time.data());
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(time[i], x[i] * n, 1e-3) << i;
}

}  // namespace
