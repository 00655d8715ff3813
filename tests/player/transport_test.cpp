// The transport: when song events go out (ahead of their time, stamped with their frame, within
// the bounds of the file feeder), where the song is, seeking and stopping.
#include "tessaline/player/transport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

struct Song {
  Song()
      : stats(std::make_shared<pl::Stats>()),
        events(std::make_shared<pl::EventChannel>(1024, stats)),
        commands(std::make_shared<pl::CommandChannel>(16, stats)),
        clock(std::make_shared<pl::PlayClock>(1000.0, true)),  // 1000 frames a second: times read as ms
        touch(std::make_shared<pl::TouchMap>()) {}
  pl::Transport play(std::vector<midi::Event> song, double length) {
    return pl::Transport::play(events, commands, clock, stats, touch, 100, std::move(song), length);
  }
  // Waits until `n` events arrived (30 s at most).
  std::vector<pl::TimedEvent> take(std::size_t n) {
    std::vector<pl::TimedEvent> out;
    // Long: on a loaded machine the transport's thread may be late to hand them over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pl::TimedEvent e;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      if (events->receive(e)) {
        out.push_back(e);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return out;
  }
  std::shared_ptr<pl::Stats> stats;
  std::shared_ptr<pl::EventChannel> events;
  std::shared_ptr<pl::CommandChannel> commands;
  std::shared_ptr<pl::PlayClock> clock;
  std::shared_ptr<pl::TouchMap> touch;
};

TEST(Transport, EventsGoOutWithTheSongBitAndTheTouchMapAndTheSongEndsAtItsLength) {
  Song s;
  s.touch->on = true;
  s.touch->map[100] = 50;
  auto t = s.play({{midi::NoteOn{60, 100}, 0.5, 2}, {midi::NoteOff{60}, 1.0, 2}}, 2.0);
  EXPECT_EQ(t.start_frame(), 100u);
  const auto first = s.take(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].time, 600u);
  EXPECT_EQ(first[0].channel, 0x42);
  EXPECT_EQ(first[0].kind, midi::EventKind(midi::NoteOn{60, 50})) << "the touch map shapes song notes when on";
  s.clock->played = 2100;
  EXPECT_EQ(s.take(1).size(), 1u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!t.done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(t.done()) << "position " << t.position();
  t.stop();
}

// The clock and the sound thread's rendered count stand still unless the test moves them: what
// goes out is what the bounds allow, each event at its own frame (a lead of 100, a horizon of 500
// frames at this clock's 1000 frames a second).
TEST(Transport, EventsGoAheadOfTheirTimeStampedWithTheirFrameWithinBothBounds) {
  Song s;
  std::vector<midi::Event> song;
  for (int i = 0; i < 150; ++i) {
    const auto key = static_cast<std::uint8_t>(40 + i % 40);
    song.push_back({midi::NoteOn{key, 90}, 0.1 + 0.001 * i, 0});
    song.push_back({midi::NoteOff{key}, 0.1 + 0.001 * i + 0.0004, 0});
  }
  song.push_back({midi::NoteOn{60, 100}, 1.0, 1});
  song.push_back({midi::NoteOn{62, 100}, 1.1, 1});
  std::vector<std::uint64_t> frames;
  for (const auto& e : song) frames.push_back(100 + static_cast<std::uint64_t>(std::llround(e.time * 1000.0)));
  auto t = s.play(song, 2.0);
  std::size_t got = 0;
  const auto check = [&](const std::vector<pl::TimedEvent>& events) {
    for (const auto& e : events) {
      ASSERT_EQ(e.time, frames[got]) << "event " << got;
      ASSERT_EQ(e.channel, song[got].channel | pl::kFromSong) << "event " << got;
      ++got;
    }
  };
  // Nothing rendered: the first 100 note-ons go, with the note-offs before the 101st, long before
  // the clock reaches any of them.
  check(s.take(200));
  ASSERT_EQ(got, 200u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  pl::TimedEvent extra;
  EXPECT_FALSE(s.events->receive(extra)) << "more than 100 note-ons ahead of the rendering";
  // Half the burst rendered: the rest of it goes; the notes past the horizon wait.
  s.stats->rendered = frames[100] + 1;
  check(s.take(100));
  ASSERT_EQ(got, 300u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(s.events->receive(extra)) << "the note at frame 1100 went out beyond the horizon (600)";
  s.clock->played = 500;  // the horizon reaches 1100, not 1200
  check(s.take(1));
  ASSERT_EQ(got, 301u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(s.events->receive(extra)) << "the note at frame 1200 went out beyond the horizon (1100)";
  t.stop();
}

TEST(Transport, PositionHoldsAtZeroInTheLeadInAndAtTheLengthAfterTheEnd) {
  Song s;
  auto t = s.play({{midi::NoteOn{60, 100}, 0.5, 0}}, 2.0);
  s.clock->played = 50;
  EXPECT_EQ(t.position(), 0.0);
  s.clock->played = 1100;
  EXPECT_EQ(t.position(), 1.0);
  s.clock->played = 9000;
  EXPECT_EQ(t.position(), 2.0);
  t.stop();
}

TEST(Transport, SeekingKeepsWithinTheSongAndStopFreezesTheFirstPosition) {
  Song s;
  auto t = s.play({{midi::NoteOn{60, 100}, 0.5, 0}}, 2.0);
  t.seek(5.0);
  EXPECT_EQ(t.position(), 2.0) << "beyond the length: the length";
  t.seek(-1.0);
  EXPECT_EQ(t.position(), 0.0);
  s.clock->played = 700;
  t.stop();
  const double frozen = t.position();
  s.clock->played = 1500;
  t.stop();
  EXPECT_EQ(t.position(), frozen);
}

TEST(Transport, AHeldSongStaysAtItsBeginningAndSendsNothing) {
  Song s;
  s.clock->played = 300;
  auto t = pl::Transport::held(s.clock, 2.0);
  EXPECT_TRUE(t.done());
  EXPECT_EQ(t.position(), 0.0);
  s.clock->played = 1500;
  t.seek(1.0);
  EXPECT_EQ(t.position(), 0.0) << "held, a seek waits for nothing to carry it out";
  t.stop();
  EXPECT_EQ(t.position(), 0.0);
  pl::TimedEvent e;
  EXPECT_FALSE(s.events->receive(e));
  pl::Cmd c;
  EXPECT_FALSE(s.commands->receive(c));
}

TEST(Transport, ASeekPastAPedalSendsThePedalAgainBeforeTheNextNote) {
  Song s;
  // Beyond the horizon (frame 600) until the seek.
  auto t = s.play({{midi::Sustain{127}, 0.7, 3}, {midi::NoteOn{60, 90}, 0.8, 3}, {midi::NoteOn{62, 90}, 1.5, 3}}, 2.0);
  t.seek(1.0);
  const auto got = s.take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, midi::EventKind(midi::Sustain{127}));
  EXPECT_EQ(got[0].channel, 0x43);
  EXPECT_EQ(got[0].time, 100u) << "at the play position plus the lead";
  pl::Cmd cmd;
  ASSERT_TRUE(s.commands->receive(cmd));
  EXPECT_TRUE(std::holds_alternative<pl::Panic>(cmd)) << "the seek first silences what sounds";
  EXPECT_EQ(t.position(), 1.0);
  const auto next = s.take(1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].kind, midi::EventKind(midi::NoteOn{62, 90}));
  EXPECT_EQ(next[0].time, 600u) << "time 0 now lies at -900: 1.5 s is frame 600";
  t.stop();
}

TEST(Transport, ASeekDropsWhatWasHandedOverAheadOnceTheSoundThreadHoldsIt) {
  Song s;
  auto t = s.play({{midi::NoteOn{60, 90}, 0.2, 0}, {midi::NoteOn{62, 90}, 0.3, 0}}, 2.0);
  ASSERT_EQ(s.take(2).size(), 2u) << "both notes lie within the horizon";
  t.seek(1.0);
  // The test is the sound thread: it takes the first panic, then renders.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pl::Cmd cmd;
  while (!s.commands->receive(cmd) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(std::holds_alternative<pl::Panic>(cmd)) << "no panic within 30 s of the seek";
  s.stats->rendered = 4096;
  cmd = std::monostate{};
  while (!s.commands->receive(cmd) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(std::holds_alternative<pl::Panic>(cmd))
      << "a second panic, after the sound thread took what was handed over before the seek";
  t.stop();
}

}  // namespace
