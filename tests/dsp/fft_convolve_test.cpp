// Overlap-add FFT convolution against the direct sum, over response lengths on both sides of
// the block-size steps and signals of one block, exactly one hop, and many blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tessaline-core/dsp/fft_convolve.hpp"
#include "tessaline-core/util/random.hpp"

namespace {

using tessaline_core::dsp::fft_convolve;
using tessaline_core::dsp::fft_convolve_size;

std::vector<double> noise(std::uint64_t seed, std::size_t n) {
  tessaline_core::util::SplitMix64 gen(seed);
  std::vector<double> v(n);
  for (double& x : v) x = 2.0 * gen.uniform() - 1.0;
  return v;
}

std::vector<double> direct(const std::vector<double>& x, const std::vector<double>& h) {
  std::vector<double> y(x.size() + h.size() - 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < h.size(); ++j) y[i + j] += x[i] * h[j];
  return y;
}

TEST(FftConvolve, BlockSizeStepsAtTwiceTheResponse) {
  EXPECT_EQ(fft_convolve_size(1), 4096u);
  EXPECT_EQ(fft_convolve_size(2048), 4096u);
  EXPECT_EQ(fft_convolve_size(2049), 8192u);
  EXPECT_EQ(fft_convolve_size(100000), 262144u);
}

TEST(FftConvolve, MatchesTheDirectSum) {
  struct Case {
    std::size_t signal, response;
  };
  // 4096 - 2048 + 1 = 2049 and 8192 - 2049 + 1 = 6144 are the hops: one block, exactly one hop,
  // one past it, and several blocks.
  const Case cases[] = {{1, 1}, {100, 1}, {2049, 2048}, {2050, 2048}, {6144, 2049}, {20000, 2049},
                        {9000, 300}, {5, 3000}};
  std::uint64_t seed = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << ", response " << c.response << ", seed " << seed);
    const auto x = noise(seed++, c.signal), h = noise(seed++, c.response);
    const auto want = direct(x, h);
    const auto got = fft_convolve(x, h);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::fmax(worst, std::fabs(got[i] - want[i]));
    // Sums of up to 3000 unit-sized products: rounding stays far below 1e-9.
    EXPECT_LT(worst, 1e-9);
  }
}

TEST(FftConvolve, UnitResponseGivesTheSignalBack) {
  const auto x = noise(3, 10000);
  const auto y = fft_convolve(x, std::vector<double>{1.0});
  ASSERT_EQ(y.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-12) << i;
}

TEST(FftConvolve, EmptyInputsGiveNothing) {
  EXPECT_TRUE(fft_convolve({}, std::vector<double>{1.0, 2.0}).empty());
  EXPECT_TRUE(fft_convolve(std::vector<double>{1.0}, {}).empty());
}

}  // namespace
