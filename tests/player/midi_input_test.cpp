// MIDI input: messages made into events, and the handler's paths (touch map, key take, through).
#include "tessaline/player/midi_input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;
using Bytes = std::vector<std::uint8_t>;
using Kinds = std::vector<midi::EventKind>;

// Copies the events out, because the view belongs to p, which ends with this function.
Kinds parsed(const Bytes& b) {
  const auto p = pl::parse_midi(b);
  return Kinds(p.view().begin(), p.view().end());
}

TEST(ParseMidi, MessagesBecomeTheEnginesEvents) {
  struct Case {
    Bytes bytes;
    Kinds want;
  };
  // Keys outside 21 to 108 give nothing, down or up, and a missing velocity reads as 0, hence a
  // note-off. The pitch bend joins two 7-bit halves, low first, and subtracts 8192: 0x00, 0x40 is
  // 8192 - 8192 = 0, and 0x7F, 0x7F is 16383 - 8192 = 8191.
  const Case cases[] = {
      {{0x90, 60, 0}, {midi::NoteOff{60}}},
      {{0x90, 60, 100}, {midi::NoteOn{60, 100}}},
      {{0x90, 20, 100}, {}},
      {{0x90, 109, 100}, {}},
      {{0x80, 20, 0}, {}},
      {{0x90, 60}, {midi::NoteOff{60}}},
      {{0xB4, 64, 127}, {midi::Sustain{127}}},
      {{0xB0, 66, 1}, {midi::Sostenuto{1}}},
      {{0xB0, 67, 2}, {midi::Soft{2}}},
      {{0xB0, 7, 100}, {}},
      {{0xB0, 11, 90}, {midi::Controller{11, 90}}},
      {{0xE0, 0x00, 0x40}, {midi::PitchBend{0}}},
      {{0xE0, 0x7F, 0x7F}, {midi::PitchBend{8191}}},
      {{0xE0, 0x00, 0x00}, {midi::PitchBend{-8192}}},
      {{0xF8}, {}},
      {{60, 100}, {}},
      {{}, {}},
      {{0xC0, 5}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.bytes), c.want) << int(c.bytes.empty() ? 0 : c.bytes[0]);
  const Kinds all = parsed({0xB0, 123, 0});
  // Controller 123 lets everything go: 88 keys from 21 to 108 and three more events, of which
  // Soft{0} is the last.
  ASSERT_EQ(all.size(), 91u);
  EXPECT_EQ(all.front(), midi::EventKind(midi::NoteOff{21}));
  EXPECT_EQ(all.back(), midi::EventKind(midi::Soft{0}));
}

// Stands in for the through output and keeps a copy of each message, as the span only borrows the
// sender's bytes.
class RecordingPort final : public pl::Port {
 public:
  bool send_raw(std::span<const std::uint8_t> bytes) override {
    sent.emplace_back(bytes.begin(), bytes.end());
    return true;
  }
  std::vector<Bytes> sent;
};

// Links the handler's ends together with the clock at 500 and a lead of 1000, so whatever is
// played gets the time 1500. The key take already runs, so a test can tell an event that was
// recorded from one that was not. stats is declared before links because the event channel is
// built with it.
struct Handler {
  Handler()
      : stats(std::make_shared<pl::Stats>()),
        links{std::make_shared<pl::EventChannel>(64, stats), std::make_shared<pl::TouchMap>(),
              std::make_shared<pl::ThruPort>(), std::make_shared<pl::KeyTake>(),
              std::make_shared<pl::PlayClock>(48000.0, true), 1000} {
    links.clock->played = 500;
    links.key_take->start();
  }
  // Empties the event channel, so a second call returns only what was sent since the first.
  std::vector<pl::TimedEvent> player() {
    std::vector<pl::TimedEvent> out;
    pl::TimedEvent e;
    while (links.events->receive(e)) out.push_back(e);
    return out;
  }
  // Makes through active and hands the port to links.thru. The returned pointer is only for
  // looking at what was sent and is good as long as the port stays there.
  RecordingPort* thru(bool forward) {
    auto port = std::make_unique<RecordingPort>();
    RecordingPort* raw = port.get();
    links.thru->port = std::move(port);
    links.thru->forward = forward;
    links.thru->active = true;
    return raw;
  }
  std::shared_ptr<pl::Stats> stats;
  pl::MidiLinks links;
};

// The low half of 0x93 is channel 3, and velocity 64 is mapped to 90 before the event goes out.
// The player and the key take must get the same time, 500 + 1000.
TEST(MidiHandler, ANoteIsMappedStampedRecordedAndSent) {
  Handler h;
  h.links.touch->map[64] = 90;
  const Bytes on{0x93, 60, 64};
  pl::handle_midi(h.links, on);
  const auto got = h.player();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].time, 1500u) << "position plus lead";
  EXPECT_EQ(got[0].channel, 3);
  EXPECT_EQ(got[0].kind, midi::EventKind(midi::NoteOn{60, 90}));
  EXPECT_EQ(h.links.touch->last.load(), 65536u + 64 * 256 + 90);
  const auto take = h.links.key_take->stop();
  ASSERT_EQ(take.size(), 1u);
  EXPECT_EQ(take[0].time, 1500u);
}

// Key 15 is below the lowest playable key, 21, so no event is made, yet the strike is counted from
// bit 16 up in last.
TEST(MidiHandler, AnUnplayableNoteStillCountsInTheTouchMapOnly) {
  Handler h;
  pl::handle_midi(h.links, Bytes{0x90, 15, 100});
  EXPECT_TRUE(h.player().empty());
  EXPECT_TRUE(h.links.key_take->stop().empty());
  EXPECT_EQ(h.links.touch->last.load() >> 16, 1u);
}

// The message keeps its status and key bytes; only the velocity byte changes, from 64 to 90.
TEST(MidiHandler, ThroughForwardsTheMappedNoteInsteadOfPlayingIt) {
  Handler h;
  h.links.touch->map[64] = 90;
  RecordingPort* port = h.thru(true);
  pl::handle_midi(h.links, Bytes{0x90, 60, 64});
  EXPECT_TRUE(h.player().empty());
  EXPECT_EQ(port->sent, (std::vector<Bytes>{{0x90, 60, 90}}));
  EXPECT_EQ(h.links.key_take->stop().size(), 1u) << "the key take still records";
}

// Through is active but may not forward: the note is neither sent, played nor recorded, unlike in
// the case above.
TEST(MidiHandler, ThroughThatLoopsBackDoesNothingAtAll) {
  Handler h;
  RecordingPort* port = h.thru(false);
  pl::handle_midi(h.links, Bytes{0x90, 60, 64});
  EXPECT_TRUE(h.player().empty());
  EXPECT_TRUE(port->sent.empty());
  EXPECT_TRUE(h.links.key_take->stop().empty());
}

TEST(MidiHandler, ABusyThroughStateIsNeverWaitedOn) {
  Handler h;
  RecordingPort* port = h.thru(true);
  // Held by this same thread, so a handler that waited for the lock would never come back. It has
  // to go on without through.
  std::lock_guard held(h.links.thru->lock);  // the application is changing it
  pl::handle_midi(h.links, Bytes{0x90, 60, 64});
  EXPECT_TRUE(port->sent.empty());
  EXPECT_EQ(h.player().size(), 1u) << "while through changes, the keyboard plays the player";
}

// The note at 5 comes before start and the level at 10 is no key, so only the note at 11 is left.
TEST(KeyTake, LevelsAndIdleTimesAreNotRecorded) {
  pl::KeyTake take;
  take.played(5, midi::NoteOn{60, 1});
  take.start();
  take.played(10, midi::Level{-3.0f});
  take.played(11, midi::NoteOn{61, 1});
  const auto got = take.stop();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].time, 11u);
}

}  // namespace
