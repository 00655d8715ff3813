// The file feeder against a host player whose clock and rendered count the test moves itself:
// every event goes out stamped with its own frame, ahead of its time, never more than half a
// second past the play position plus the lead, nor more than 100 note-ons not yet rendered.
#include "tessaline/player/play_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tessaline/player/player.hpp"
#include "tests/support/recording_engine.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

constexpr double kRate = 48000.0;

// A burst of 150 notes a millisecond apart, then 20 notes a tenth of a second apart from 1 s.
std::vector<midi::Event> burst_then_sparse() {
  std::vector<midi::Event> out;
  for (int i = 0; i < 150; ++i) {
    const double t = 0.001 * i;
    const auto key = static_cast<std::uint8_t>(40 + i % 40);
    out.push_back({midi::NoteOn{key, 90}, t, 0});
    out.push_back({midi::NoteOff{key}, t + 0.0005, 0});
  }
  for (int j = 0; j < 20; ++j) out.push_back({midi::NoteOn{60, 100}, 1.0 + 0.1 * j, 1});
  return out;
}

TEST(PlayFile, EventsGoAheadOfTheirTimeStampedWithTheirFrameWithinBothBounds) {
  auto log = std::make_shared<sorvane_test::RecordingLog>();
  auto started = pl::Player::start(std::make_unique<sorvane_test::RecordingEngine>(log), 0.02, 3,
                                   static_cast<std::uint32_t>(kRate));
  ASSERT_TRUE(started) << started.error();
  pl::Player& p = **started;
  const auto song = burst_then_sparse();
  std::vector<std::uint64_t> frames;
  for (const auto& e : song) frames.push_back(p.lead() + static_cast<std::uint64_t>(std::llround(e.time * kRate)));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  const pl::FeedAhead bounds;
  const auto horizon = static_cast<std::uint64_t>(bounds.seconds * kRate);
  const std::uint64_t end = pl::play_file(p, song, stop, done);
  EXPECT_EQ(end, frames.back());

  // The test stands in for the sound thread (its rendered count) and the device (the clock),
  // and moves either only when the feeder owes nothing.
  std::uint64_t position = 0, rendered = 0;
  std::size_t got = 0, most_ahead = 0;
  auto is_on = [&](std::size_t i) { return std::holds_alternative<midi::NoteOn>(song[i].kind); };
  auto ons_ahead = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < got; ++i) n += is_on(i) && frames[i] >= rendered ? 1 : 0;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got < song.size()) {
    pl::TimedEvent e;
    if (p.events()->receive(e)) {
      ASSERT_EQ(e.time, frames[got]) << "event " << got;
      ASSERT_EQ(e.channel, song[got].channel) << "event " << got;
      ASSERT_LE(e.time, position + p.lead() + horizon) << "event " << got << " beyond the horizon";
      ++got;
      const std::size_t ahead = ons_ahead();
      ASSERT_LE(ahead, bounds.notes) << "event " << got - 1;
      most_ahead = std::max(most_ahead, ahead);
      continue;
    }
    const bool owed = frames[got] <= position + p.lead() + horizon && (!is_on(got) || ons_ahead() < bounds.notes);
    if (owed) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "event " << got << " was due to be handed over";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (ons_ahead() >= bounds.notes) {
      // The oldest note not yet rendered is rendered.
      std::size_t i = 0;
      while (!(is_on(i) && frames[i] >= rendered)) ++i;
      rendered = frames[i] + 1;
      p.stats()->rendered.store(rendered);
    } else {
      position += 2400;
      p.clock()->advance(2400, std::chrono::steady_clock::now());
    }
  }
  EXPECT_EQ(most_ahead, bounds.notes) << "the burst was handed over as far ahead as allowed";
  EXPECT_LT(position + p.lead(), frames.back() - horizon / 2) << "the last note went out well ahead of its time";
  while (!done->load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done->load());
}

}  // namespace
