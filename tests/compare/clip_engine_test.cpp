// The clip engine: switching versions at the same frame or at the origin, seeking, the 480-frame
// crossfade, pausing, the loop's gap, and no allocation while it plays.
#include <gtest/gtest.h>

#include <numeric>

#include "tessaline/clips/clip_engine.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using tessaline::clips::Clip;
using tessaline::clips::ClipCells;
using tessaline::clips::ClipEngine;
using tessaline::clips::kNone;

// Version v holds at frame i the value v * 100000 + i (exact in f32 for these sizes), so every
// output sample tells which clip and frame it came from.
Clip ramp(std::size_t v, std::size_t frames) {
  Clip c;
  for (std::size_t i = 0; i < frames; ++i) {
    c.left.push_back(static_cast<float>(v * 100000 + i));
    c.right.push_back(-static_cast<float>(v * 100000 + i));
  }
  return c;
}

struct Rig {
  explicit Rig(std::size_t versions = 3, std::size_t frames = 20000, std::uint64_t gap = 24000) {
    std::vector<Clip> clips;
    for (std::size_t v = 0; v < versions; ++v) clips.push_back(ramp(v, frames + 100 * v));  // lengths differ
    engine = std::make_unique<ClipEngine>(std::move(clips), cells, gap);
  }
  std::vector<float> run(std::size_t frames) {
    left.assign(frames, 7.0f);
    right.assign(frames, 7.0f);
    engine->process(left, right);
    return left;
  }
  void skip(std::size_t frames) {
    while (frames > 0) {
      const std::size_t n = std::min<std::size_t>(frames, 1024);
      run(n);
      frames -= n;
    }
  }
  std::shared_ptr<ClipCells> cells = std::make_shared<ClipCells>();
  std::unique_ptr<ClipEngine> engine;
  std::vector<float> left, right;
};

TEST(ClipEngine, SwitchKeepsTheFrameWithoutOriginAndJumpsToTheOrigin) {
  Rig r;
  r.skip(10000);
  r.cells->version.store(2);
  auto out = r.run(1024);
  // After the 480-frame fade, version 2 at the frames that follow 10000.
  EXPECT_EQ(out[600], 200000.0f + 10600.0f);
  EXPECT_EQ(r.right[600], -(200000.0f + 10600.0f));

  r.cells->origin.store(500);
  r.cells->version.store(1);
  out = r.run(1024);
  EXPECT_EQ(out[600], 100000.0f + 1100.0f);
  EXPECT_EQ(r.cells->position.load(), 500u + 1024u);
}

TEST(ClipEngine, CrossfadeRunsLinearlyOver480Frames) {
  Rig r;
  r.skip(1000);
  r.cells->version.store(1);
  const auto out = r.run(1024);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{240}, std::size_t{479}}) {
    const float g = static_cast<float>(480 - i) / 480.0f;
    const float fresh = 100000.0f + static_cast<float>(1000 + i);
    const float old = static_cast<float>(1000 + i);
    EXPECT_FLOAT_EQ(out[i], fresh * (1.0f - g) + old * g) << i;
  }
  EXPECT_EQ(out[0], 1000.0f);  // the first frame is still wholly the old one
  EXPECT_EQ(out[480], 100000.0f + 1480.0f);
}

TEST(ClipEngine, SeeksAreTakenOnceAndHeldToTheLastFrame) {
  Rig r;
  r.cells->seek.store(5000);
  auto out = r.run(1024);
  EXPECT_EQ(r.cells->seek.load(), kNone);
  EXPECT_EQ(out[500], 5500.0f);
  r.cells->seek.store(1u << 30);
  out = r.run(1024);
  // The common length is the shortest clip's 20000 frames; its last frame is 19999, then the gap.
  EXPECT_EQ(out[480], 0.0f);
  EXPECT_EQ(r.cells->position.load(), 19999u + 1024u);
}

TEST(ClipEngine, SwitchAndSeekInOneBlockFadeFromTheSwitchPointToTheSought) {
  Rig r;
  r.skip(3000);
  r.cells->version.store(1);
  r.cells->seek.store(8000);
  const auto out = r.run(1024);
  EXPECT_EQ(out[0], 100000.0f + 3000.0f);  // the faded-out read is version 1 at the old frame
  EXPECT_EQ(out[500], 100000.0f + 8500.0f);
}

TEST(ClipEngine, VersionBeyondTheLastPlaysTheLast) {
  Rig r;
  r.cells->version.store(99);
  const auto out = r.run(1024);
  EXPECT_EQ(out[1000], 200000.0f + 1000.0f);
}

TEST(ClipEngine, PauseSilencesAndHoldsRequestsUntilItEnds) {
  Rig r;
  r.skip(2048);
  r.cells->paused.store(true);
  r.cells->seek.store(100);
  r.cells->version.store(1);
  const auto out = r.run(1024);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(r.right.begin(), r.right.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(r.engine->idle());
  EXPECT_EQ(r.cells->position.load(), 2048u);
  EXPECT_EQ(r.cells->seek.load(), 100u);
  r.cells->paused.store(false);
  EXPECT_FALSE(r.engine->idle());
  EXPECT_EQ(r.run(1024)[600], 100000.0f + 700.0f);
}

TEST(ClipEngine, GapOfSilenceThenTheLoopRestarts) {
  Rig r(2, 1500, 24000);
  r.skip(1024);
  auto out = r.run(1024);
  EXPECT_EQ(out[1499 - 1024], 1499.0f);
  EXPECT_EQ(out[1500 - 1024], 0.0f);
  r.skip(1500 + 24000 - 2048 - 10);
  out = r.run(20);
  EXPECT_EQ(out[9], 0.0f);   // the gap's last frame
  EXPECT_EQ(out[10], 0.0f);  // frame 0 of the clip (a ramp starts at 0)
  EXPECT_EQ(out[11], 1.0f);
  EXPECT_EQ(r.cells->position.load(), 10u);
}

TEST(ClipEngine, AllocatesNothingWhilePlayingSwitchingAndSeeking) {
  Rig r;
  std::vector<float> left(1024), right(1024);
  sorvane_test::AllocationCount count;
  for (int b = 0; b < 200; ++b) {
    if (b % 7 == 0) r.cells->version.store(static_cast<std::uint64_t>(b % 3));
    if (b % 11 == 0) r.cells->seek.store(static_cast<std::uint64_t>(b * 97));
    if (b % 13 == 0) r.cells->paused.store(!r.cells->paused.load());
    r.engine->process(left, right);
  }
  EXPECT_EQ(count.count(), 0u);
}

}  // namespace
