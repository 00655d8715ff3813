// The host's side of the player: buffers of any length cut into renderer blocks, host events
// placed by the lead and the touch map, the mute ramp, and the latency the host is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tessaline/player/player.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/support/recording_engine.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;
using sorvane_test::RecordingEngine;
using sorvane_test::RecordingLog;

// A player of kind 3, which the host drives by calling render. The player owns what host points
// to, so the pointer is good only while player lives. The engine writes into log, which the test
// keeps a share of.
struct Hosted {
  std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  std::unique_ptr<pl::Player> player;
  pl::HostRender* host = nullptr;

  explicit Hosted(double latency = 0.0, std::uint32_t rate = 48000) {
    auto p = pl::Player::start(std::make_unique<RecordingEngine>(log), latency, 3, rate);
    // Throws because a constructor cannot use gtest's ASSERT macros, which return from the
    // function they stand in.
    if (!p) throw std::runtime_error(p.error());
    player = std::move(*p);
    host = player->host();
  }
  // Gives the index of the first sample that is not zero, or v.size() when all are silent, so
  // comparing with the size is the test for silence.
  std::size_t first_sound(const std::vector<float>& v) const {
    return static_cast<std::size_t>(std::ranges::find_if(v, [](float x) { return x != 0.0f; }) - v.begin());
  }
};

// The block count is n / 1024 rounded up: 2500 gives 3 blocks, 1024 and 300 give 1, 4096 gives 4.
// However many blocks there are, the host made one call, so callbacks must read 1.
TEST(HostRender, ABufferOfAnyLengthIsRenderedInBlocksAndTheClockMovesOnceByAll) {
  for (const std::size_t n : {std::size_t{2500}, std::size_t{1024}, std::size_t{300}, std::size_t{4096}}) {
    SCOPED_TRACE(n);
    Hosted h;
    // The old value 9 would be found by first_sound at index 0 if any frame were left unwritten at
    // the start.
    std::vector<float> l(n, 9.0f), r(n, 9.0f);
    // The limiter delays sound by its look-ahead, so the event is placed that much earlier to land
    // on the last frame. For n = 300 and a look-ahead of 240 it goes in at frame 59 and sounds at
    // 299.
    h.host->event(n - 1 - h.host->renderer->look_ahead(), 0, midi::NoteOn{60, 40});
    h.host->render(l, r);
    EXPECT_EQ(h.log->renders.load(), static_cast<int>((n + 1023) / 1024));
    EXPECT_EQ(h.player->clock()->position(), n);
    EXPECT_EQ(h.host->renderer->rendered(), n);
    EXPECT_EQ(h.first_sound(l), n - 1) << "the last frame holds the note, nothing else was left over";
    EXPECT_EQ(h.player->stats()->callbacks.load(), 1u);
  }
}

// With no frames to make, the waiting event is scheduled but the engine is not run and the clock
// stays at 0.
TEST(HostRender, AnEmptyBufferTakesCommandsAndCountsACall) {
  Hosted h;
  h.player->events()->send({0, 0, midi::NoteOn{60, 100}});
  std::vector<float> none;
  h.host->render(none, none);
  EXPECT_EQ(h.player->stats()->callbacks.load(), 1u);
  EXPECT_EQ(h.host->renderer->scheduled(), 1u) << "the event waiting was taken in";
  EXPECT_EQ(h.player->clock()->position(), 0u);
  EXPECT_EQ(h.log->renders.load(), 0);
}

// The three events share an offset and must arrive in the order they were given, since the checks
// index the log. Only the first goes through the map, from 64 to 80.
TEST(HostRender, HostEventsComeALeadLaterAndNoteOnsThroughTheTouchMap) {
  Hosted h(0.01);
  h.player->touch()->map[64].store(80);
  h.host->event(100, 3, midi::NoteOn{60, 64});
  h.host->event(100, 3, midi::NoteOff{61});
  h.host->event(100, 3, midi::NoteOn{62, 0});
  std::vector<float> l(2048), r(2048);
  h.host->render(l, r);
  ASSERT_EQ(h.log->events.size(), 3u);
  EXPECT_EQ(h.log->events[0].frame, 580u) << "offset 100 plus 480 frames of lead";
  EXPECT_EQ(h.log->events[0].channel, 3);
  EXPECT_EQ(std::get<midi::NoteOn>(h.log->events[0].kind).velocity, 80);
  EXPECT_EQ(std::get<midi::NoteOn>(h.log->events[2].kind).velocity, 0) << "a velocity 0 is no strike to map";
  // last packs three numbers: the mapped velocity in the low byte, the played one in the next, and
  // from bit 16 up a count of strikes. Here that is 65536 + 64 * 256 + 80. The count of 1 shows
  // that the note-on with velocity 0 was not counted.
  const std::uint32_t last = h.player->touch()->last.load();
  EXPECT_EQ(last & 0xFF, 80u);
  EXPECT_EQ((last >> 8) & 0xFF, 64u);
  EXPECT_EQ(last >> 16, 1u);
}

// At 48 kHz, 0.01 s is 480 frames of lead plus 240 of look-ahead, 720 in all; at 96 kHz both
// double to 1440. At 44.1 kHz the 220.5 frames of look-ahead come down to 220. A negative latency
// counts as no lead.
TEST(HostRender, TheLatencyIsTheLeadAndTheLimitersLookAhead) {
  struct Case {
    double latency;
    std::uint32_t rate;
    std::uint64_t frames;
  };
  for (const Case c : {Case{0.01, 48000, 720}, Case{0.0, 44100, 220}, Case{-1.0, 48000, 240}, Case{0.01, 96000, 1440}}) {
    SCOPED_TRACE(c.latency);
    Hosted h(c.latency, c.rate);
    EXPECT_EQ(h.host->latency(), c.frames);
  }
}

TEST(HostRender, MutingRampsToSilenceWithinFiveMillisecondsAndBack) {
  Hosted h;
  h.player->stats()->mute.store(true);
  std::vector<float> l(242), r(242);
  h.host->render(l, r);
  EXPECT_EQ(h.host->gain, 0.0f) << "240 frames at 48 kHz (and a frame for rounding) reach silence";
  std::vector<float> l2(2048), r2(2048);
  // Sent while the gain is 0: the note must reach the engine, as the log shows, but not the
  // buffer.
  h.host->event(10, 0, midi::NoteOn{60, 40});
  h.host->render(l2, r2);
  EXPECT_EQ(h.first_sound(l2), l2.size()) << "muted stays silent";
  EXPECT_EQ(h.log->events.size(), 1u) << "the renderer goes on while muted";
  h.player->stats()->mute.store(false);
  // Offset 1000 lies well past the 240 frames the ramp needs, so the note is heard at full gain.
  h.host->event(1000, 0, midi::NoteOn{60, 40});
  h.host->render(l2, r2);
  const std::size_t at = 1000 + h.host->renderer->look_ahead();
  EXPECT_NEAR(l2[at], 40.0f / 127.0f * 2.0f, 0.01f) << "full level again after 5 ms";
}

// Sixteen channels of 88 keys make 1408 strikes in one buffer. Only note-ons are held to the
// burst; note-offs and pedals must all get through, or keys would go on sounding.
TEST(HostRender, ABurstOfKeyDownsStartsWhatThePaceAllowsAndEveryKeyUpAndPedalPasses) {
  Hosted h;
  const auto count = [&](auto is) {
    return std::ranges::count_if(h.log->events, [&](const sorvane_test::RecordedEvent& e) { return is(e.kind); });
  };
  const auto key_downs = [](const midi::EventKind& k) { return std::holds_alternative<midi::NoteOn>(k); };
  const auto key_ups = [](const midi::EventKind& k) { return std::holds_alternative<midi::NoteOff>(k); };
  const auto pedals = [](const midi::EventKind& k) { return std::holds_alternative<midi::Sustain>(k); };
  // Every key on every channel in one buffer with the pedal down, all let go in the next.
  const auto every_key = [&](auto make) {
    for (std::uint8_t c = 0; c < 16; ++c)
      for (std::uint8_t k = 21; k <= 108; ++k) h.host->event(0, c, make(k));
  };
  std::vector<float> l(512), r(512);
  every_key([](std::uint8_t k) { return midi::EventKind{midi::NoteOn{k, 90}}; });
  h.host->event(0, 0, midi::Sustain{127});
  h.host->render(l, r);
  EXPECT_EQ(count(key_downs), static_cast<std::ptrdiff_t>(pl::kHostStartBurst)) << "started in the burst's buffer";
  every_key([](std::uint8_t k) { return midi::EventKind{midi::NoteOff{k}}; });
  h.host->event(0, 0, midi::Sustain{0});
  h.host->render(l, r);
  EXPECT_EQ(count(key_ups), 1408);
  EXPECT_EQ(count(pedals), 2);

  // The pace refills with the frames rendered: a block's share a block, up to the burst.
  std::vector<float> block(1024), block_r(1024);
  // These two blocks carry no strikes, so the allowance can fill up again. The total after the
  // next burst is then exactly twice kHostStartBurst.
  h.host->render(block, block_r);
  h.host->render(block, block_r);
  every_key([](std::uint8_t k) { return midi::EventKind{midi::NoteOn{k, 90}}; });
  h.host->render(l, r);
  EXPECT_EQ(count(key_downs), static_cast<std::ptrdiff_t>(2 * pl::kHostStartBurst));
}

// The first render comes before the counter exists, so one-time allocations and the rig's own are
// left out. After that, twenty rounds of one note and one buffer must neither allocate nor free,
// which covers event as well as render.
TEST(HostRender, RenderingAllocatesNothing) {
  Hosted h;
  std::vector<float> l(4096), r(4096);
  h.host->render(l, r);
  sorvane_test::AllocationCount count;
  for (int i = 0; i < 20; ++i) {
    h.host->event(static_cast<std::uint64_t>(i * 100), 0, midi::NoteOn{static_cast<std::uint8_t>(40 + i), 90});
    h.host->render(l, r);
  }
  EXPECT_EQ(count.count(), 0u);
  EXPECT_EQ(count.frees(), 0u);
}

}  // namespace
