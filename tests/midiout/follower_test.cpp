// The follower on a recording port: locking on, chasing, sending on time, jumps, stopping and
// exactly what silencing sends; the song's messages and the time syntax of --from.
#include "tessaline/midiout/follower.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline/midiout/parse_time.hpp"
#include "tessaline/midiout/ports.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

namespace mo = tessaline::midiout;
namespace midi = tessaline_core::midi;
using Msg = std::array<std::uint8_t, 3>;

// Shared between the rig and the port, since the follower owns the port and the test still has to
// read what was sent.
struct Log {
  std::vector<Msg> sent;
};
class RecordingPort final : public tessaline::player::Port {
 public:
  // Room is reserved up front so that recording does not allocate while allocations are being
  // counted. Taking the log swaps in an empty vector without this room, so a counting test must
  // not take messages before it has read its count.
  explicit RecordingPort(std::shared_ptr<Log> log) : log_(std::move(log)) { log_->sent.reserve(4096); }
  bool send_raw(std::span<const std::uint8_t> b) override {
    // Reads three bytes whatever the span's size, so a message must have at least three.
    log_->sent.push_back({b[0], b[1], b[2]});
    return true;
  }

 private:
  std::shared_ptr<Log> log_;
};

mo::Song song(std::vector<midi::Event> events) { return mo::Song(events); }

struct Rig {
  explicit Rig(mo::Song s, std::shared_ptr<tessaline::player::TouchMap> touch = nullptr)
      : log(std::make_shared<Log>()), follower(std::move(s), std::make_unique<RecordingPort>(log), std::move(touch)) {}
  // Steps every millisecond with the position moving in step with the clock, from `from`.
  void play(double from, double clock0, double seconds) {
    // The small margin keeps rounding from losing the last step: 0.059 s makes 60 steps, at 0 to
    // 59 ms, and a length of 0 makes one.
    for (double t = 0.0; t <= seconds + 1e-9; t += 0.001) follower.step(true, from + t, clock0 + t);
    clock = clock0 + seconds;
  }
  std::vector<Msg> take() { return std::exchange(log->sent, {}); }
  // Must stay declared before the follower: members are initialised in this order, and the
  // follower's port copies this pointer.
  std::shared_ptr<Log> log;
  mo::Follower follower;
  double clock = 0.0;
};

TEST(MidiSong, EventsBecomeMessages) {
  // Velocity 0 has to become 1, since MIDI reads a note-on with velocity 0 as a note-off.
  const auto s = song({{midi::NoteOn{60, 0}, 0.0, 3},
                       {midi::NoteOff{60}, 0.5, 3},
                       {midi::Sustain{100}, 1.0, 0},
                       {midi::Sostenuto{1}, 1.0, 0},
                       {midi::Soft{2}, 1.0, 0},
                       {midi::Controller{7, 90}, 1.0, 17},
                       {midi::PitchBend{-8192}, 2.0, 0},
                       {midi::PitchBend{8191}, 2.0, 0},
                       {midi::PitchBend{0}, 2.0, 0},
                       {midi::Level{-3.0f}, 2.0, 0}});
  // Channel 17 wraps to 1, giving 0xB1. A bend is sent as value + 8192 in two seven-bit halves,
  // low first, so 0 becomes 0 and 64. The level has no message and leaves no entry.
  const std::vector<mo::Entry> want = {{0.0, 0x93, 60, 1},  {0.5, 0x83, 60, 0},   {1.0, 0xB0, 64, 100},
                                       {1.0, 0xB0, 66, 1},  {1.0, 0xB0, 67, 2},   {1.0, 0xB1, 7, 90},
                                       {2.0, 0xE0, 0, 0},   {2.0, 0xE0, 127, 127}, {2.0, 0xE0, 0, 64}};
  EXPECT_EQ(std::vector<mo::Entry>(s.entries().begin(), s.entries().end()), want);
  EXPECT_EQ(s.last_time(), 2.0);
  EXPECT_EQ(mo::Song().last_time(), 0.0);
}

TEST(MidiFollower, LocksOnAfterSixtyStepsChasingPedalsAndBends) {
  Rig r(song({{midi::Sustain{127}, 1.0, 0},
              {midi::PitchBend{1000}, 2.0, 1},
              {midi::Controller{7, 50}, 3.0, 0},
              {midi::Sustain{90}, 4.0, 0},
              {midi::NoteOn{60, 100}, 9.0, 0},
              {midi::NoteOn{62, 100}, 10.03, 0},
              {midi::NoteOn{64, 100}, 10.2, 0}}));
  r.play(10.0, 0.0, 0.059);
  EXPECT_TRUE(r.take().empty()) << "nothing during the first 60 ms";
  // The 61st step, 60 ms after the first, is the one that sends the chase.
  r.play(10.06, 0.06, 0.0);
  // Of the two pedal events the later one, 90 at 4.0 s, stands. The bend goes out as 1000 + 8192 =
  // 9192 = 71 * 128 + 104. Controller 7 is not chased, and the notes at 9.0 and 10.03 s are not
  // made up for.
  ASSERT_TRUE(r.follower.locked());
  // The pedal as it stands, the bend, and nothing from the confirmation window or before.
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0xB0, 64, 90}, {0xE1, 1000 & 0x7F, (1000 + 8192) >> 7}}));
  r.play(10.061, 0.061, 0.2);
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0x90, 64, 100}}));
}

TEST(MidiFollower, AJumpSilencesThenLocksOnAgain) {
  // Key 60 gets two note-ons and one note-off before the jump, and must still be released there,
  // exactly once. Controllers 7, 10 and 11 must be left alone by the silencing.
  Rig r(song({{midi::NoteOn{60, 100}, 0.1, 0},
              {midi::NoteOn{60, 100}, 0.15, 0},
              {midi::NoteOff{60}, 0.16, 0},
              {midi::Sustain{127}, 0.2, 2},
              {midi::Controller{7, 80}, 0.2, 2},
              {midi::Controller{10, 0}, 0.2, 2},
              {midi::Controller{11, 70}, 0.2, 2},
              {midi::PitchBend{-300}, 0.25, 2},
              {midi::NoteOn{67, 90}, 0.3, 4},
              {midi::Sustain{0}, 5.0, 2},
              {midi::NoteOn{72, 90}, 5.3, 0}}));
  r.play(0.0, 0.0, 0.4);
  (void)r.take();
  // A seek by 5 s: exactly the note-offs, the pedal up and the bend centred, nothing else.
  r.follower.step(true, 5.2, 0.401);
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0x80, 60, 0}, {0x84, 67, 0}, {0xB2, 64, 0}, {0xE2, 0x00, 0x40}}));
  EXPECT_FALSE(r.follower.locked());
  // Starts at the same position and clock as the jump's own step, so the 60 ms run from the jump.
  r.play(5.2, 0.401, 0.06);
  ASSERT_TRUE(r.follower.locked());
  // The chase at 5.26: sustain as the file leaves it (0 at 5.0), the bend; then on.
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0xB2, 64, 0}, {0xE2, (-300 + 8192) & 0x7F, (-300 + 8192) >> 7}}));
  r.play(5.261, 0.462, 0.1);
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0x90, 72, 90}}));
  // Stopping releases what is held.
  r.follower.step(false, 0.0, 0.6);
  // The pedal up is sent although the chase last sent 0 for it; the bend goes from -300 back to
  // the centre, 8192 = 64 * 128.
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0x80, 72, 0}, {0xB2, 64, 0}, {0xE2, 0x00, 0x40}}));
  r.follower.step(false, 0.0, 0.7);
  EXPECT_TRUE(r.take().empty()) << "nothing left to silence";
}

TEST(MidiFollower, VelocitiesFollowTheTouchMapOnlyWhenItIsOn) {
  auto touch = std::make_shared<tessaline::player::TouchMap>();
  touch->map[100].store(40);
  Rig r(song({{midi::NoteOn{60, 100}, 0.1, 0}, {midi::NoteOn{62, 100}, 0.2, 0}}), touch);
  r.play(0.0, 0.0, 0.15);
  // Switched on between the two notes: the one at 0.1 s has gone out with its own velocity, the
  // one at 0.2 s is still to come.
  touch->on.store(true);
  r.play(0.151, 0.151, 0.1);
  EXPECT_EQ(r.take(), (std::vector<Msg>{{0x90, 60, 100}, {0x90, 62, 40}}));
  // The velocity in the song and the one sent are packed into one number: 65536 + 100 * 256 + 40 =
  // 91176.
  EXPECT_EQ(touch->last.load(), 65536u + 100 * 256 + 40);
}

TEST(MidiFollower, SendingAndSilencingAllocateNothing) {
  std::vector<midi::Event> ev;
  for (int i = 0; i < 200; ++i) {
    ev.push_back({midi::NoteOn{static_cast<std::uint8_t>(40 + i % 40), 90}, i * 0.01, 0});
    ev.push_back({midi::Sustain{static_cast<std::uint8_t>(i % 2 * 127)}, i * 0.01, 1});
    ev.push_back({midi::PitchBend{static_cast<std::int16_t>(i)}, i * 0.01, 2});
  }
  Rig r(song(ev));
  r.play(0.0, 0.0, 0.1);  // locked
  // Counting starts after the first lock. The jump below is followed by 200 ms of steps, so
  // silencing, locking on again and the second chase are all counted. The messages stay well
  // within the room the port reserved.
  sorvane_test::AllocationCount count;
  r.play(0.101, 0.101, 1.0);
  r.follower.step(true, 1.5, 1.102);  // a jump
  r.play(1.5, 1.103, 0.2);
  r.follower.step(false, 0.0, 2.0);
  EXPECT_EQ(count.count(), 0u);
}

// Its thread stays out of the real-time class, below the device's callback and the render
// thread, even where real-time scheduling is allowed.
TEST(MidiSender, ItsThreadRunsAtANormalPriority) {
  // The probe raises a thread of its own, so the test's thread keeps its priority. It passes only
  // if the call returns a false value and the priority then reads back as 1.
  bool allowed = false;
  std::thread([&] { allowed = !platform::raise_to_realtime(1) && platform::realtime_priority() == 1; }).join();
  if (!allowed) GTEST_SKIP() << "real-time scheduling is refused here";
  // The callback holds its own reference. -1 means it has not run yet, which differs from 0, the
  // normal priority expected.
  auto asked = std::make_shared<std::atomic<int>>(-1);  // the sender thread's real-time priority
  auto sender = mo::Sender::start(song({{midi::NoteOn{60, 90}, 0.0, 0}}), std::make_unique<RecordingPort>(std::make_shared<Log>()),
                                  [asked]() -> std::optional<double> {
                                    // Must be read inside the callback, which runs on the sender's
                                    // thread; elsewhere it would give the priority of another
                                    // thread.
                                    asked->store(platform::realtime_priority());
                                    return std::nullopt;
                                  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (asked->load() < 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.reset();
  EXPECT_EQ(asked->load(), 0) << "the sender thread's real-time priority (-1: it never asked within 10 s)";
}

TEST(ParseTime, SecondsOrMinutesAndSeconds) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // The parts are summed as minutes * 60 + seconds without a limit on either: 2:75 is 120 + 75 =
  // 195. A minus sign belongs to the minutes alone, so -1:30 is -60 + 30 = -30. An empty part or a
  // second colon gives no time. Surrounding spaces are dropped, the no-break and ideographic ones
  // too.
  const Case cases[] = {
      {"0", 0.0},        {"12.5", 12.5},   {" 0:35.8 ", 35.8},      {"1:30", 90.0},     {"1.5:0", 90.0},
      {"2:75", 195.0},   {"1:30:15", {}},  {":30", {}},             {"1:", {}},         {"abc", {}},
      {"", {}},          {"-1:30", -30.0}, {"-5", -5.0},            {"1e2", 100.0},     {"1m5s", {}},
      {"1:05", 65.0},    {"\u00a01:05\u3000", 65.0},
  };
  for (const auto& c : cases) EXPECT_EQ(mo::parse_time(c.text), c.want) << c.text;
  // Infinity is accepted, so a caller cannot take a parsed time to be finite.
  EXPECT_EQ(mo::parse_time("inf"), std::numeric_limits<double>::infinity());
}

TEST(MidiPorts, TheExactNameComesFirstThenTheFirstContainingIt) {
  // Case is ignored. "LOOP" also occurs in entry 0, but entry 1 equals it and wins; "mid" equals
  // no name and occurs in entries 0 and 2, so the first is chosen.
  const std::vector<std::string> names = {"Loop MIDI", "loop", "Midi Through Port-0"};
  EXPECT_EQ(mo::choose(names, "LOOP"), 1u);
  EXPECT_EQ(mo::choose(names, "mid"), 0u);
  EXPECT_EQ(mo::choose(names, "through"), 2u);
  EXPECT_EQ(mo::choose(names, "none"), std::nullopt);
}

}  // namespace
