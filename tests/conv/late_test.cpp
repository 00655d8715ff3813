/*
 * Pins down how a long response is split into a head of 16 blocks and a late part that works in
 * blocks eight times as long. The first tests read the split and its timetable from the
 * Convolver's accessors. The LatePath tests then run sound through it, by whole blocks and by
 * uneven chunks, and hold the output against a direct double-precision sum. A Convolver carries
 * past input from call to call, so each comparison builds a fresh one.
 */
#include "tessaline-core/stream/conv/late.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tessaline-core/stream/conv/convolver.hpp"
#include "tessaline-core/stream/conv/plans.hpp"
#include "tests/conv/conv_support.hpp"

namespace {

using conv_test::KernelPath;
namespace conv = tessaline_core::stream::conv;

constexpr double kTol = 1e-5;

TEST(LateSplit, OnlyResponsesOfAtLeast24BlocksGetALatePart) {
  const std::size_t b = 64;
  const conv::Convolver short_one =
      conv::Convolver::with_late(conv_test::response(24 * b - 1, 1), b, 0);
  EXPECT_FALSE(short_one.has_late());
  EXPECT_EQ(short_one.partitions(), 24u);

  const conv::Convolver long_one = conv::Convolver::with_late(conv_test::response(24 * b, 1), b, 0);
  ASSERT_TRUE(long_one.has_late());
  // 24 blocks of 64 are 1536 samples: 16 head partitions take 1024, and the remaining 512 fill
  // exactly one late partition of 8 * 64.
  EXPECT_EQ(long_one.partitions(), 16u);
  EXPECT_EQ(long_one.late()->block(), 8 * b);
  EXPECT_EQ(long_one.late()->partitions(), 1u);
}

TEST(LateSplit, PhasesStaggerTheWorkWindow) {
  const std::size_t b = 1024;
  const std::vector<float> h(24 * b, 0.25f);
  // One phase step moves both marks by 512 samples, half a block, and keeps them 6144 apart within
  // the late block of 8192. Phases wrap at four, so phase 5 expects row 1: 768 and 6912.
  const std::size_t want[4][2] = {{256, 6400}, {768, 6912}, {1280, 7424}, {1792, 7936}};
  for (unsigned phase = 0; phase < 8; ++phase) {
    const conv::Convolver c = conv::Convolver::with_late(h, b, phase);
    EXPECT_EQ(c.late()->take_at(), want[phase % 4][0]) << phase;
    EXPECT_EQ(c.late()->give_at(), want[phase % 4][1]) << phase;
  }
}

// Impulses just before, on and after late block ends and at the head/tail seam, and a burst of
// noise, so that every stage of the late block sees sound.
std::vector<float> probe_input(std::size_t b, std::size_t length) {
  // The length must be at least 34 blocks, because the burst fills blocks 31 to 33 and so crosses
  // the late block end at 32 * b. With lb = 8 * b, 2 * lb - 1 and 16 * b - 1 are the same sample,
  // which assignment leaves at 1.
  const std::size_t lb = 8 * b;
  std::vector<float> x(length, 0.0f);
  for (std::size_t at : {lb - 1, lb, lb + 1, 2 * lb - 1, 3 * lb + 5, 16 * b - 1, 16 * b}) {
    x[at] = 1.0f;
  }
  const std::vector<float> burst = conv_test::noise(3 * b, 2);
  std::copy(burst.begin(), burst.end(), x.begin() + 4 * lb - b);
  return x;
}

class LatePath : public KernelPath {};

TEST_P(LatePath, HeadPlusLateEqualsTheWholeConvolution) {
  const std::size_t b = 64;
  const std::size_t lb = 8 * b;
  // Past the 16 head blocks these leave tails of 512, 513 and 1543 samples: one late block
  // exactly, one sample more, and seven more than three.
  for (std::size_t length : {24 * b, 24 * b + 1, 40 * b + 7}) {
    SCOPED_TRACE(length);
    const std::vector<float> h = conv_test::response(length, length);
    const std::vector<float> x = probe_input(b, 10 * lb);
    const std::vector<double> want = conv_test::direct(x, h);

    conv::Convolver by_block = conv::Convolver::with_late(h, b, 0);
    ASSERT_TRUE(by_block.has_late());
    const std::vector<float> block_out = conv_test::run_blocks(by_block, x);
    EXPECT_LT(conv_test::max_diff(block_out, want), kTol);

    for (unsigned phase = 0; phase < 4; ++phase) {
      // The last list adds up to 124 samples, so its cuts drift against the 64-sample blocks.
      for (const std::vector<std::size_t>& sizes :
           {std::vector<std::size_t>{1}, {b}, {7, 50, b, 3}}) {
        SCOPED_TRACE(testing::Message() << "phase " << phase << ", chunk " << sizes[0]);
        conv::Convolver by_chunk = conv::Convolver::with_late(h, b, phase);
        const std::vector<float> out = conv_test::run_chunks(by_chunk, x, sizes);
        EXPECT_LT(conv_test::max_diff(out, want), kTol);
        EXPECT_LT(conv_test::max_diff(out, block_out), kTol);
      }
    }
  }
}

// The engines' size: B = 1024, late blocks of 8192 and transforms of 16384 points.
TEST_P(LatePath, RoomSizedResponseMatchesAcrossLateBlockEnds) {
  const std::size_t b = 1024;
  const std::size_t lb = 8 * b;
  const std::vector<float> h = conv_test::response(30000, 77);  // two tail partitions
  std::vector<float> x(6 * lb, 0.0f);
  const float amps[] = {1.0f, -0.5f, 0.25f, 0.75f, -1.0f};
  const std::size_t at[] = {lb - 1, lb, 2 * lb + 1, 16 * b - 1, 4 * lb - 3};
  for (std::size_t i = 0; i < 5; ++i) x[at[i]] = amps[i];
  const std::vector<double> want = conv_test::direct(x, h);

  std::vector<float> by_block;
  for (unsigned phase : {0u, 3u}) {
    conv::Convolver c = conv::Convolver::with_late(h, b, phase);
    const std::vector<float> out = conv_test::run_blocks(c, x);
    EXPECT_LT(conv_test::max_diff(out, want), kTol);
    // The first phase only stores its output; the second must equal it with no tolerance at all.
    if (by_block.empty()) {
      by_block = out;
    } else {
      // The phase moves when the work is done, never what it computes.
      EXPECT_EQ(out, by_block);
    }
  }
  for (std::size_t n : {1u, 64u, 128u, 1000u}) {
    conv::Convolver c = conv::Convolver::with_late(h, b, 2);
    EXPECT_LT(conv_test::max_diff(conv_test::run_chunks(c, x, {n}), want), kTol) << n;
  }
}

TEST_P(LatePath, AfterRestALatePartStaysQuietWithoutTransforms) {
  const std::size_t b = 64;
  const std::vector<float> h = conv_test::response(30 * b, 4);
  // 20 blocks make two and a half late blocks, so rest() comes while a late block is partly
  // filled. In pieces of 7 the 1280 samples also end on a short piece of 6.
  const std::vector<float> loud = conv_test::noise(20 * b, 5);
  for (bool chunked : {false, true}) {
    conv::Convolver c = conv::Convolver::with_late(h, b, 1);
    std::vector<float> y =
        chunked ? conv_test::run_chunks(c, loud, {7}) : conv_test::run_blocks(c, loud);
    EXPECT_FALSE(c.late()->quiet());
    c.rest();
    EXPECT_TRUE(c.late()->quiet());
    EXPECT_TRUE(c.quiet());
    const std::vector<float> silence(40 * b, 0.0f);
    const conv::TransformCount before = conv::transforms_on_this_thread();
    y = chunked ? conv_test::run_chunks(c, silence, {7}) : conv_test::run_blocks(c, silence);
    const conv::TransformCount after = conv::transforms_on_this_thread();
    EXPECT_EQ(after.forward, before.forward);
    EXPECT_EQ(after.inverse, before.inverse);
    EXPECT_EQ(*std::max_element(y.begin(), y.end()), 0.0f);
    EXPECT_EQ(*std::min_element(y.begin(), y.end()), 0.0f);
    EXPECT_TRUE(c.quiet());
  }
}

CONV_BOTH_KERNELS(LatePath);

}  // namespace
