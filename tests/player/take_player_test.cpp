// Key takes played back: in a loop, stopped while sounding, to a port, on a channel that changes.
#include "tessaline/player/take_player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

class RecordingPort final : public pl::Port {
 public:
  bool send_raw(std::span<const std::uint8_t> b) override {
    std::lock_guard lock(m);
    sent.emplace_back(b.begin(), b.end());
    return true;
  }
  std::mutex m;
  std::vector<std::vector<std::uint8_t>> sent;
};

struct Rig {
  Rig() : stats(std::make_shared<pl::Stats>()) {
    links.events = std::make_shared<pl::EventChannel>(256, stats);
    links.thru = std::make_shared<pl::ThruPort>();
    links.clock = std::make_shared<pl::PlayClock>(1000.0, true);  // frames read as ms
    links.channel = std::make_shared<std::atomic<std::uint8_t>>(2);
    links.loop = std::make_shared<std::atomic<bool>>(false);
    links.lead = 50;
  }
  void take(std::vector<std::pair<double, midi::EventKind>> events, double length) {
    auto t = std::make_shared<pl::KeyTakeSong>();
    t->events = std::move(events);
    t->length = length;
    links.take = t;
  }
  // Moves the clock on in steps of 10 frames up to `to`.
  void advance(std::uint64_t to) {
    while (links.clock->played.load() < to) {
      links.clock->played += 10;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  // Every event handed over so far, once there are `n` at least: the playing thread runs late
  // on a loaded machine. Fails after 30 s with what had come.
  std::vector<pl::TimedEvent> got(std::size_t n = 0) {
    const bool came = until([&] {
      pl::TimedEvent e;
      while (links.events->receive(e)) seen.push_back(e);
      return seen.size() >= n;
    });
    EXPECT_TRUE(came) << seen.size() << " of " << n << " events within 30 s";
    return seen;
  }
  // Whether `pred` came to hold within 30 s.
  static bool until(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::shared_ptr<pl::Stats> stats;
  pl::TakeLinks links;
  std::vector<pl::TimedEvent> seen;
};

TEST(TakePlayer, ALoopPlaysTheTakeOnceEveryLength) {
  Rig r;
  r.take({{0.0, midi::NoteOn{60, 90}}, {1.0, midi::NoteOff{60}}}, 2.0);
  *r.links.loop = true;
  auto playing = pl::play_take(r.links);
  // The clock stands still until the thread has started and sent the first note: its base is
  // then the lead, however late a loaded machine started it.
  ASSERT_EQ(r.got(1).size(), 1u);
  r.advance(4500);
  std::vector<std::uint64_t> times;
  for (const auto& e : r.got(4)) times.push_back(e.time);
  ASSERT_GE(times.size(), 4u);
  EXPECT_GE(times[0], 50u) << "the base is the position when the thread started plus the lead";
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 1000u) << "on, off a second later, again after the 2 s length";
}

TEST(TakePlayer, StoppingReleasesTheHeldNoteThenThePedalAtOneTime) {
  Rig r;
  r.take({{0.0, midi::Sustain{127}}, {0.1, midi::NoteOn{62, 90}}, {5.0, midi::NoteOff{62}}}, 6.0);
  {
    auto playing = pl::play_take(r.links);
    ASSERT_EQ(r.got(1).size(), 1u) << "the pedal, before the clock moves";
    r.advance(300);
    // The note-on out before the stop.
    ASSERT_EQ(r.got(2).size(), 2u);
  }
  const auto e = r.got(4);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[2].kind, midi::EventKind(midi::NoteOff{62}));
  EXPECT_EQ(e[3].kind, midi::EventKind(midi::Sustain{0}));
  EXPECT_EQ(e[2].time, e[3].time);
  EXPECT_EQ(e[0].channel, 2);
}

TEST(TakePlayer, WithAPortNotesGoThereAndABendGoesNowhere) {
  Rig r;
  auto port = std::make_unique<RecordingPort>();
  RecordingPort* raw = port.get();
  r.links.thru->port = std::move(port);
  r.take({{0.0, midi::NoteOn{60, 90}}, {0.1, midi::PitchBend{100}}, {0.2, midi::NoteOff{60}}}, 0.3);
  auto playing = pl::play_take(r.links);
  const auto sent = [&] {
    std::lock_guard lock(raw->m);
    return raw->sent.size();
  };
  ASSERT_TRUE(r.until([&] { return sent() == 1; })) << "the note-on was not sent within 30 s";
  r.advance(150);
  *r.links.channel = 5;  // the following events move to the new channel
  r.advance(500);
  EXPECT_TRUE(r.until([&] { return playing.done(); })) << "still playing 30 s after the take's end";
  EXPECT_TRUE(r.got().empty());
  std::lock_guard lock(raw->m);
  EXPECT_EQ(raw->sent, (std::vector<std::vector<std::uint8_t>>{{0x92, 60, 90}, {0x85, 60, 0}}));
}

}  // namespace
