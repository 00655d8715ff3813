// The transport: when song events go out, where the song is, seeking and stopping.
#include "tessaline/player/transport.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

struct Song {
  Song()
      : stats(std::make_shared<pl::Stats>()),
        events(std::make_shared<pl::EventChannel>(256, stats)),
        commands(std::make_shared<pl::CommandChannel>(16, stats)),
        clock(std::make_shared<pl::PlayClock>(1000.0, true)),  // 1000 frames a second: times read as ms
        touch(std::make_shared<pl::TouchMap>()) {}
  pl::Transport play(std::vector<midi::Event> song, double length) {
    return pl::Transport::play(events, commands, clock, touch, 100, std::move(song), length);
  }
  // Waits until `n` events arrived (or a second passed).
  std::vector<pl::TimedEvent> take(std::size_t n) {
    std::vector<pl::TimedEvent> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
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

TEST(Transport, EventsGoOutOneLeadBeforeTheyAreDueWithTheSongBit) {
  Song s;
  s.touch->on = true;
  s.touch->map[100] = 50;
  auto t = s.play({{midi::NoteOn{60, 100}, 0.5, 2}, {midi::NoteOff{60}, 1.0, 2}}, 2.0);
  EXPECT_EQ(t.start_frame(), 100u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(s.take(1).empty()) << "not due: position 0 + lead 100 < 600";
  s.clock->played = 500;
  const auto first = s.take(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].time, 600u);
  EXPECT_EQ(first[0].channel, 0x42);
  EXPECT_EQ(first[0].kind, midi::EventKind(midi::NoteOn{60, 50})) << "the touch map shapes song notes when on";
  s.clock->played = 2100;
  EXPECT_EQ(s.take(1).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(t.done());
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

TEST(Transport, ASeekPastAPedalSendsThePedalAgainBeforeTheNextNote) {
  Song s;
  auto t = s.play({{midi::Sustain{127}, 0.1, 3}, {midi::NoteOn{60, 90}, 0.2, 3}, {midi::NoteOn{62, 90}, 1.5, 3}}, 2.0);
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
  s.clock->played = 500;
  const auto next = s.take(1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].kind, midi::EventKind(midi::NoteOn{62, 90}));
  EXPECT_EQ(next[0].time, 600u) << "time 0 now lies at -900: 1.5 s is frame 600";
  t.stop();
}

}  // namespace
