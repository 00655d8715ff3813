#pragma once
// Shared pieces of the convolution tests: seeded signals, a double-precision reference
// convolution, drivers for both modes, and a fixture that forces one kernel family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/stream/conv/convolver.hpp"
#include "tessaline-core/stream/conv/kernels.hpp"
#include "tessaline-core/util/random.hpp"

namespace conv_test {

namespace conv = tessaline_core::stream::conv;

// Uniform noise in [-1, 1).
inline std::vector<float> noise(std::size_t n, std::uint64_t seed) {
  tessaline_core::util::SplitMix64 r(seed);
  std::vector<float> v(n);
  for (auto& x : v) x = static_cast<float>(2.0 * r.uniform() - 1.0);
  return v;
}

// A decaying noise response of unit energy, like a body or room response.
inline std::vector<float> response(std::size_t n, std::uint64_t seed) {
  std::vector<float> h = noise(n, seed);
  double e = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    h[i] *= static_cast<float>(std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n)));
    e += double{h[i]} * h[i];
  }
  if (e > 0.0) {
    for (auto& x : h) x = static_cast<float>(x / std::sqrt(e));
  }
  return h;
}

// The first x.size() samples of x * h, in double precision (skips silent input samples, so a
// sparse input is cheap).
inline std::vector<double> direct(std::span<const float> x, std::span<const float> h) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t t = 0; t < x.size(); ++t) {
    if (x[t] == 0.0f) continue;
    const std::size_t n = std::min(h.size(), x.size() - t);
    for (std::size_t k = 0; k < n; ++k) y[t + k] += double{x[t]} * h[k];
  }
  return y;
}

// Block mode over x (whose length is a multiple of the block).
inline std::vector<float> run_blocks(conv::Convolver& c, std::span<const float> x) {
  const std::size_t b = c.block();
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i + b <= x.size(); i += b) {
    c.process(x.subspan(i, b), std::span(y).subspan(i, b));
  }
  return y;
}

// Chunk mode over x, with chunk lengths taken from `sizes` in turn.
inline std::vector<float> run_chunks(conv::Convolver& c, std::span<const float> x,
                                     const std::vector<std::size_t>& sizes) {
  std::vector<float> y(x.size());
  std::size_t i = 0;
  for (std::size_t k = 0; i < x.size(); ++k) {
    const std::size_t n = std::min(sizes[k % sizes.size()], x.size() - i);
    c.process_chunk(x.subspan(i, n), std::span(y).subspan(i, n));
    i += n;
  }
  return y;
}

template <class A, class B>
double max_diff(const A& a, const B& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    m = std::max(m, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
  }
  return m;
}

inline std::string kernel_name(const testing::TestParamInfo<conv::KernelChoice>& p) {
  return p.param == conv::KernelChoice::avx2 ? "avx2" : "generic";
}

// Runs a test once per kernel family, forcing it for the test's duration.
class KernelPath : public testing::TestWithParam<conv::KernelChoice> {
 protected:
  void SetUp() override {
    if (GetParam() == conv::KernelChoice::avx2 && !conv::cpu_has_avx2()) {
      GTEST_SKIP() << "processor without AVX2";
    }
    conv::set_kernels(GetParam());
    ASSERT_EQ(conv::avx2_kernels_active(), GetParam() == conv::KernelChoice::avx2);
  }
  void TearDown() override { conv::set_kernels(conv::KernelChoice::automatic); }
};

#define CONV_BOTH_KERNELS(suite)                                                                   \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite,                                                         \
                           testing::Values(conv::KernelChoice::generic, conv::KernelChoice::avx2), \
                           conv_test::kernel_name)

}  // namespace conv_test
