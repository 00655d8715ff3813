#include "tessaline-core/stream/conv/convolver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tessaline-core/stream/conv/plans.hpp"
#include "tessaline-core/util/random.hpp"
#include "tests/conv/conv_support.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using conv_test::KernelPath;
namespace conv = tessaline_core::stream::conv;

// Input in [-1, 1] against a unit-energy response: outputs are of order 1, and float transforms
// of 2048 points leave errors of a few 1e-7 per partition.
constexpr double kTol = 1e-5;

// Chunk patterns for block size b: single samples, odd sizes, half and whole blocks, and a mix
// whose chunks cross block ends at changing places.
std::vector<std::vector<std::size_t>> chunk_patterns(std::size_t b) {
  auto c = [b](std::size_t n) { return std::clamp<std::size_t>(n, 1, b); };
  return {{1}, {7}, {c(b / 2)}, {b}, {c(b - 24), c(48), b, 3, c(b / 2 + 88)}};
}

// Noise with silent stretches longer than the response, so that the convolver goes idle and
// wakes up again in the middle of the signal.
std::vector<float> bursty_input(std::size_t blocks, std::size_t b, std::size_t gap,
                                std::uint64_t seed) {
  std::vector<float> x = conv_test::noise(blocks * b, seed);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t phase = i % (3 * b + gap);
    if (phase >= 3 * b - 5) x[i] = 0.0f;
  }
  return x;
}

class ConvolverPath : public KernelPath {};

TEST_P(ConvolverPath, UnitImpulsePassesInputThroughInBothModes) {
  for (std::size_t b : {1u, 16u, 1024u}) {
    SCOPED_TRACE(b);
    const std::vector<float> one{1.0f};
    const std::vector<float> x = conv_test::noise(4 * b + 0, 11);
    conv::Convolver block_mode(one, b);
    EXPECT_LT(conv_test::max_diff(conv_test::run_blocks(block_mode, x), x), 1e-6);
    for (const auto& sizes : chunk_patterns(b)) {
      conv::Convolver chunk_mode(one, b);
      EXPECT_LT(conv_test::max_diff(conv_test::run_chunks(chunk_mode, x, sizes), x), 1e-6);
    }
  }
}

struct Shape {
  std::size_t block;
  std::size_t length;
};

TEST_P(ConvolverPath, BothModesMatchDirectConvolution) {
  // Empty, one tap, one block, one tap past a block, several partitions.
  const Shape shapes[] = {{16, 0},   {16, 1},    {16, 15},     {16, 16},     {16, 17},
                          {16, 100}, {64, 1000}, {1024, 1024}, {1024, 1025}, {1024, 3000}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "block " << s.block << ", length " << s.length);
    const std::vector<float> h = conv_test::response(s.length, 100 + s.length);
    const std::size_t gap = s.length + 2 * s.block;
    const std::vector<float> x = bursty_input(8 + 2 * (gap / s.block), s.block, gap, 7);
    const std::vector<double> want = conv_test::direct(x, h);

    conv::Convolver block_mode(h, s.block);
    const std::vector<float> by_block = conv_test::run_blocks(block_mode, x);
    EXPECT_LT(conv_test::max_diff(by_block, want), kTol);
    for (const auto& sizes : chunk_patterns(s.block)) {
      SCOPED_TRACE(testing::Message() << "first chunk " << sizes[0]);
      conv::Convolver chunk_mode(h, s.block);
      const std::vector<float> by_chunk = conv_test::run_chunks(chunk_mode, x, sizes);
      EXPECT_LT(conv_test::max_diff(by_chunk, want), kTol);
      EXPECT_LT(conv_test::max_diff(by_chunk, by_block), kTol);
    }
  }
}

TEST_P(ConvolverPath, ChunksOfTheGivenSizesEqualBlocks) {
  const std::size_t b = 1024;
  const std::vector<float> h = conv_test::response(5000, 3);
  const std::vector<float> x = conv_test::noise(12 * b, 4);
  conv::Convolver block_mode(h, b);
  const std::vector<float> by_block = conv_test::run_blocks(block_mode, x);
  const std::vector<std::vector<std::size_t>> patterns = {
      {1},        {7}, {512}, {1024}, {1000, 48}, {1023, 2, 1024}, {300, 1024, 700},
      {2500, 100}};  // longer than a block: accepted, the partition work is not spread
  for (const auto& sizes : patterns) {
    SCOPED_TRACE(sizes[0]);
    conv::Convolver chunk_mode(h, b);
    EXPECT_LT(conv_test::max_diff(conv_test::run_chunks(chunk_mode, x, sizes), by_block), kTol);
  }
}

// Random cuts (1 to 2B samples, across block ends) give exactly the samples of whole-block
// chunks, on a signal that falls idle and wakes, for a small block (direct taps only) and large
// ones (near part), with and without a late part; block calls between chunk stretches too.
TEST_P(ConvolverPath, AnyChunkingGivesTheWholeBlockChunkOutput) {
  struct Case {
    std::size_t block, length;
    bool late;
  };
  const Case cases[] = {{64, 700, false}, {1024, 5000, false}, {512, 40000, true}};
  const std::uint64_t seed = std::random_device{}();
  std::printf("chunking seed %llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE(testing::Message() << "chunking seed " << seed);
  tessaline_core::util::SplitMix64 r(seed);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "block " << k.block << ", length " << k.length);
    const std::size_t b = k.block;
    const std::vector<float> h = conv_test::response(k.length, 40 + b);
    const std::size_t gap = k.length + 2 * b;
    const std::vector<float> x = bursty_input(12 + 2 * (gap / b), b, gap, 41);
    auto make = [&] { return k.late ? conv::Convolver::with_late(h, b, 1) : conv::Convolver(h, b); };
    // Block calls over blocks 6 and 7; chunk calls elsewhere.
    auto run = [&](conv::Convolver& c, bool random) {
      std::vector<float> y(x.size());
      std::size_t i = 0;
      while (i < x.size()) {
        if (i == 6 * b) {
          for (; i < 8 * b; i += b) c.process(std::span(x).subspan(i, b), std::span(y).subspan(i, b));
          continue;
        }
        const std::size_t stretch_end = i < 6 * b ? 6 * b : x.size();
        std::size_t n = random ? 1 + static_cast<std::size_t>(r.uniform() * static_cast<double>(2 * b)) : b;
        n = std::min(n, stretch_end - i);
        c.process_chunk(std::span(x).subspan(i, n), std::span(y).subspan(i, n));
        i += n;
      }
      return y;
    };
    conv::Convolver whole = make();
    const std::vector<float> want = run(whole, false);
    for (int round = 0; round < 4; ++round) {
      conv::Convolver cut = make();
      const std::vector<float> got = run(cut, true);
      std::size_t first_diff = got.size();
      for (std::size_t i = 0; i < got.size() && first_diff == got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) first_diff = i;
      ASSERT_EQ(first_diff, got.size()) << "round " << round << ": sample " << first_diff << " is "
                                        << got[first_diff] << ", whole blocks give " << want[first_diff];
      EXPECT_EQ(cut.quiet(), whole.quiet());
    }
    EXPECT_LT(conv_test::max_diff(std::span(want).first(6 * b), conv_test::direct(std::span(x).first(6 * b), h)),
              kTol);
  }
}

// An impulse then silence: the response comes out at the impulse's place, the convolver
// computes for P + 1 more blocks, and from then on writes zeros without transforming.
TEST_P(ConvolverPath, ImpulseRingsOutThenTransformsStop) {
  const std::size_t b = 64;
  const std::vector<float> h = conv_test::response(5 * b - 3, 21);  // P = 5
  conv::Convolver c(h, b);
  ASSERT_EQ(c.partitions(), 5u);
  std::vector<float> x(12 * b, 0.0f);
  x[37] = 1.0f;

  const conv::TransformCount before = conv::transforms_on_this_thread();
  std::vector<float> y(x.size());
  for (std::size_t k = 0; k < 12; ++k) {
    c.process(std::span(x).subspan(k * b, b), std::span(y).subspan(k * b, b));
    EXPECT_EQ(c.quiet(), k >= 6) << "block " << k;
  }
  const conv::TransformCount after = conv::transforms_on_this_thread();
  // The impulse's block and the next (whose transform input still holds it); then two silent
  // blocks in a row are not transformed. One inverse per block that meets a sounding slot.
  EXPECT_EQ(after.forward - before.forward, 2u);
  EXPECT_EQ(after.inverse - before.inverse, 6u);
  EXPECT_LT(conv_test::max_diff(y, conv_test::direct(x, h)), kTol);
  for (std::size_t i = 6 * b; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
}

TEST_P(ConvolverPath, ChunkModeGoesQuietAndStaysIdle) {
  const std::size_t b = 64;
  const std::vector<float> h = conv_test::response(3 * b, 22);
  conv::Convolver c(h, b);
  std::vector<float> x(20 * b, 0.0f);
  x[100] = 1.0f;
  std::vector<float> y(x.size());
  std::size_t i = 0;
  std::size_t quiet_from = 0;
  while (i < x.size()) {
    const std::size_t n = std::min<std::size_t>(13, x.size() - i);
    c.process_chunk(std::span(x).subspan(i, n), std::span(y).subspan(i, n));
    i += n;
    if (i > 104 && quiet_from == 0 && c.quiet()) quiet_from = i;
  }
  EXPECT_LT(conv_test::max_diff(y, conv_test::direct(x, h)), kTol);
  // Quiet within a few blocks of the response's end, not before it.
  EXPECT_GT(quiet_from, 100 + h.size());
  EXPECT_LE(quiet_from, 100 + h.size() + 6 * b);

  const conv::TransformCount before = conv::transforms_on_this_thread();
  std::vector<float> silence(b, 0.0f), out(b, 1.0f);
  for (std::size_t k = 0; k < 40; ++k) {
    c.process_chunk(std::span(silence).first(17), out);
    ASSERT_EQ(*std::max_element(out.begin(), out.begin() + 17), 0.0f);
  }
  const conv::TransformCount after = conv::transforms_on_this_thread();
  EXPECT_EQ(after.forward, before.forward);
  EXPECT_EQ(after.inverse, before.inverse);
  EXPECT_TRUE(c.quiet());
}

TEST_P(ConvolverPath, NanInputCountsAsSound) {
  const std::size_t b = 16;
  const std::vector<float> one{1.0f};
  std::vector<float> x(b, 0.0f), y(b, 0.0f);
  x[5] = std::numeric_limits<float>::quiet_NaN();

  conv::Convolver block_mode(one, b);
  block_mode.process(x, y);
  EXPECT_TRUE(std::isnan(y[5]));
  EXPECT_FALSE(block_mode.quiet());

  conv::Convolver chunk_mode(one, b);
  chunk_mode.process_chunk(x, y);
  EXPECT_TRUE(std::isnan(y[5]));
  EXPECT_FALSE(chunk_mode.quiet());
}

TEST_P(ConvolverPath, RestSilencesAtOnceAndKeepsWorking) {
  const std::size_t b = 32;
  const std::vector<float> h = conv_test::response(200, 5);
  const std::vector<float> loud = conv_test::noise(3 * b, 6);
  std::vector<float> impulse(10 * b, 0.0f);
  impulse[3] = 0.5f;
  const std::vector<double> want = conv_test::direct(impulse, h);

  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunk mode" : "block mode");
    conv::Convolver c(h, b);
    auto run = [&](std::span<const float> x) {
      return chunked ? conv_test::run_chunks(c, x, {5}) : conv_test::run_blocks(c, x);
    };
    run(loud);
    EXPECT_FALSE(c.quiet());
    c.rest();
    EXPECT_TRUE(c.quiet());
    const conv::TransformCount before = conv::transforms_on_this_thread();
    const std::vector<float> silent_out = run(std::vector<float>(4 * b, 0.0f));
    EXPECT_EQ(*std::max_element(silent_out.begin(), silent_out.end()), 0.0f);
    EXPECT_EQ(*std::min_element(silent_out.begin(), silent_out.end()), 0.0f);
    EXPECT_EQ(conv::transforms_on_this_thread().forward, before.forward);
    EXPECT_LT(conv_test::max_diff(run(impulse), want), kTol);
  }
}

// Chunk calls that stop at a block end hand over to block calls without a seam.
TEST_P(ConvolverPath, ChunkModeHandsOverToBlockModeAtABlockEnd) {
  const std::size_t b = 64;
  const std::vector<float> h = conv_test::response(300, 8);
  const std::vector<float> x = conv_test::noise(10 * b, 9);
  conv::Convolver c(h, b);
  std::vector<float> y = conv_test::run_chunks(c, std::span(x).first(4 * b), {1, 7, 30});
  y.resize(x.size());
  for (std::size_t k = 4; k < 10; ++k) {
    c.process(std::span(x).subspan(k * b, b), std::span(y).subspan(k * b, b));
  }
  EXPECT_LT(conv_test::max_diff(y, conv_test::direct(x, h)), kTol);
}

TEST_P(ConvolverPath, ProcessingAllocatesNothing) {
  const std::size_t b = 1024;
  const std::vector<float> h = conv_test::response(40000, 12);  // with a late part
  const std::vector<float> x = conv_test::noise(b, 13);
  std::vector<float> y(b);
  conv::Convolver plain(h, b);
  conv::Convolver late = conv::Convolver::with_late(h, b, 1);
  ASSERT_TRUE(late.has_late());
  {
    sorvane_test::AllocationCount count;
    for (int k = 0; k < 20; ++k) {  // past two late blocks
      plain.process(x, y);
      late.process(x, y);
      for (std::size_t i = 0; i < b; i += 128) {
        plain.process_chunk(std::span(x).subspan(i, 128), std::span(y).subspan(i, 128));
        late.process_chunk(std::span(x).subspan(i, 128), std::span(y).subspan(i, 128));
      }
    }
    plain.rest();
    late.rest();
    EXPECT_EQ(count.count(), 0u);
  }
}

CONV_BOTH_KERNELS(ConvolverPath);

}  // namespace
