// The fill callback: what it serves, pads, counts, fades, spreads over channels and taps.
#include "tessaline/player/fill.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace pl = tessaline::player;

// Holds both ends of everything the callback touches, so a test can feed the ring and then read
// the counters. fill is declared last because members are built in declaration order and it takes
// all the others. A tap_room of 0 leaves tap null, which is the case without a tap.
struct FillRig {
  explicit FillRig(std::size_t tap_room = 0)
      : ring(std::make_shared<pl::SampleRing>(1 << 16)),
        stats(std::make_shared<pl::Stats>()),
        clock(std::make_shared<pl::PlayClock>(48000.0, false)),
        call(std::make_shared<pl::BlockCall>()),
        tap(tap_room ? std::make_shared<pl::SampleRing>(tap_room) : nullptr),
        fill(ring, stats, clock, call, tap, 48000.0) {}
  // The ring holds single samples, left before right, so n frames take 2n places. The unequal
  // defaults let a test notice swapped sides.
  void frames(std::size_t n, float l = 0.5f, float r = -0.25f) {
    for (std::size_t i = 0; i < n; ++i) {
      ring->push(l);
      ring->push(r);
    }
  }
  std::shared_ptr<pl::SampleRing> ring;
  std::shared_ptr<pl::Stats> stats;
  std::shared_ptr<pl::PlayClock> clock;
  std::shared_ptr<pl::BlockCall> call;
  std::shared_ptr<pl::SampleRing> tap;
  pl::Fill fill;
};

// The buffer asks for 480 frames and the ring holds 100, so samples 0 to 199 are sound and the
// rest must be zero. The log entry is the frame where sound ran out: 1000 asked before plus 100
// served is 1100. The asked count grows by the full 480, to 1480, while played grows only by the
// 100 real frames.
TEST(Fill, AShortRingIsPaddedCountedAndLogged) {
  FillRig f;
  f.stats->started = true;
  f.stats->asked = 1000;
  f.frames(100);
  // Filled with 7 so that padding has to be written to pass; a zeroed buffer would hide a callback
  // that leaves the tail alone.
  std::vector<float> buf(960, 7.0f);
  const std::uint32_t seen = f.call->seen();
  f.fill(buf, 2);
  EXPECT_EQ(buf[0], 0.5f);
  EXPECT_EQ(buf[199], -0.25f);
  for (std::size_t i = 200; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0.0f);
  EXPECT_EQ(f.stats->underruns.load(), 1u);
  EXPECT_EQ(f.stats->underrun_log, (std::vector<std::uint64_t>{1100}));
  EXPECT_EQ(f.clock->played.load(), 100u);
  EXPECT_EQ(f.stats->asked.load(), 1480u);
  EXPECT_NE(f.call->seen(), seen) << "a block is wanted from the start";
  f.fill(buf, 2);  // empty ring
  // Nothing was served this time, so the gap starts right at the asked count, 1480 + 0.
  EXPECT_EQ(f.stats->underrun_log.back(), 1480u);
  EXPECT_EQ(f.clock->played.load(), 100u);
}

// With periods of 128 frames the clock reads 128, 256, 384: the third is the first to reach 300,
// and the three after it must not call again.
TEST(Fill, TheSoundThreadIsCalledOnceWhenTheClockReachesTheFrameItWants) {
  FillRig f;
  f.frames(1000);
  std::vector<float> buf(2 * 128);
  // False means the wanted frame is still ahead and the caller has something to wait for.
  ASSERT_FALSE(f.call->want(300, f.clock->played));
  std::vector<std::uint64_t> calls;  // the clock at each call
  for (int period = 0; period < 6; ++period) {
    const std::uint32_t seen = f.call->seen();
    f.fill(buf, 2);
    if (f.call->seen() != seen) calls.push_back(f.clock->played.load());
  }
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{384})) << "called once, at the first period past 300";
  EXPECT_TRUE(f.call->want(700, f.clock->played)) << "the clock is at 768 already: no wait";
  const std::uint32_t seen = f.call->seen();
  f.fill(buf, 2);
  EXPECT_NE(f.call->seen(), seen) << "a want below the clock calls at the next period";
}

// An empty ring is normal until started is set, so this padding must not show up as a fault in the
// count.
TEST(Fill, NoUnderrunIsCountedBeforeThePlayerHasStarted) {
  FillRig f;
  std::vector<float> buf(960);
  f.fill(buf, 2);
  EXPECT_EQ(f.stats->underruns.load(), 0u);
}

// Five milliseconds at 48 kHz are 240 frames, so the gain moves 1/240 a frame, and the first frame
// already has one step. Frame 119 has had 120 steps and sits at one half; frame 239 has had 240
// and is silent.
TEST(Fill, MuteFadesOverFiveMillisecondsAndBack) {
  FillRig f;
  f.frames(1000, 1.0f, 1.0f);
  f.stats->mute = true;
  std::vector<float> buf(2 * 480);
  f.fill(buf, 2);
  EXPECT_NEAR(buf[0], 1.0f - 1.0f / 240.0f, 1e-6f);
  EXPECT_NEAR(buf[2 * 119], 0.5f, 1e-5f);
  EXPECT_NEAR(buf[2 * 239], 0.0f, 1e-5f);
  EXPECT_EQ(buf[2 * 240], 0.0f);
  EXPECT_EQ(buf[2 * 479], 0.0f);
  f.stats->mute = false;
  std::vector<float> empty(2 * 100);
  FillRig g;  // a call that only pads does not move the gain
  g.stats->mute = true;
  g.fill(empty, 2);
  g.stats->mute = false;
  g.frames(1, 1.0f, 1.0f);
  g.fill(empty, 2);
  // Had the 100 padded frames moved the gain, it would stand near 140/240, about 0.58, and this
  // lone frame would come out quieter.
  EXPECT_EQ(empty[0], 1.0f);
  f.fill(buf, 2);
  EXPECT_NEAR(buf[2 * 239], 1.0f, 1e-5f);
}

// Each call takes five of the ten frames, whatever the channel count. The mono sample is the mean,
// (0.5 - 0.25) / 2 = 0.125, and the ring ends up empty.
TEST(Fill, ChannelsBeyondTwoAreSilentAndAMonoDeviceHearsBoth) {
  FillRig f;
  f.frames(10, 0.5f, -0.25f);
  std::vector<float> six(6 * 5);
  f.fill(six, 6);
  EXPECT_EQ(six[0], 0.5f);
  EXPECT_EQ(six[1], -0.25f);
  for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(six[c], 0.0f);
  std::vector<float> mono(5);
  f.fill(mono, 1);
  EXPECT_EQ(mono[0], 0.125f) << "left and right mixed";
  EXPECT_EQ(f.ring->readable(), 0u);
}

// Two calls of 4096 frames leave no trace in callback_frames; the third call sets it to its own
// 256.
TEST(Fill, TheFirstTwoCallsDoNotSetTheCallbackSize) {
  FillRig f;
  std::vector<float> big(2 * 4096), small(2 * 256);
  f.fill(big, 2);
  f.fill(big, 2);
  f.fill(small, 2);
  EXPECT_EQ(f.stats->callback_frames.load(), 256u);
}

// The callback offers 960 samples. With room for 101 the tap still takes 100, because one sample
// more would be a left without its right and would swap the sides of all that follows.
TEST(Fill, TheTapTakesWhatFitsInEvenCounts) {
  for (std::size_t room : {100u, 101u}) {
    FillRig f(room);
    f.frames(480);
    std::vector<float> buf(2 * 480);
    f.fill(buf, 2);
    EXPECT_EQ(f.tap->readable(), 100u) << room;
  }
}

}  // namespace
