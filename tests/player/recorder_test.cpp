// Audio takes: the second before the first note, the tail after recording is switched off, the
// limit after the last event, and what is left out.
#include <gtest/gtest.h>

#include "tests/player/player_fixture.hpp"

namespace {

using namespace player_test;

// A take put together from the messages, the way its owner would.
struct Take {
  std::size_t starts = 0, ends = 0;
  std::uint32_t preroll_frames = 0;
  std::vector<float> samples;  // interleaved, pre-roll first
  std::vector<pl::Rec> events;
  std::uint64_t trim = 0;
};

void drain(Rig& rig, Take& t) {
  pl::Rec m;
  while (rig.takes->ring.pop(m)) {
    switch (m.kind) {
      case pl::Rec::Kind::Start:
        ++t.starts;
        t.preroll_frames = m.frames;
        break;
      case pl::Rec::Kind::Preroll:
      case pl::Rec::Kind::Audio: {
        auto s = rig.takes->pool.samples(m.block).first(2 * m.frames);
        t.samples.insert(t.samples.end(), s.begin(), s.end());
        rig.takes->pool.give_back(m.block);
        break;
      }
      case pl::Rec::Kind::Event: t.events.push_back(m); break;
      case pl::Rec::Kind::End:
        ++t.ends;
        t.trim = m.time;
        break;
    }
  }
}

// Runs blocks of 128 until `frames` have been rendered in all.
void run_to(Rig& rig, Take& t, std::uint64_t frames) {
  while (rig.renderer->rendered() < frames) {
    rig.block();
    drain(rig, t);
  }
}

TEST(Recorder, ATakeStartsWithTheSecondBeforeItsFirstNote) {
  Rig rig;
  Take t;
  run_to(rig, t, 4800);
  ASSERT_EQ(rig.commands->send(pl::Record{std::nullopt, true}), pl::Sent::Ok);
  rig.send(4800 + 1000, 0, midi::Sustain{64});  // before the take: sent again at its start
  rig.send(4800 + 1500, 0, midi::Controller{20, 127});  // sound before the note, in the pre-roll
  rig.send(4800 + 14400, 0, midi::NoteOn{62, 127});  // 0.3 s after arming
  run_to(rig, t, 4800 + 14400 + 128);
  EXPECT_EQ(rig.stats->record.load(), 2);
  ASSERT_EQ(t.starts, 1u);
  EXPECT_EQ(t.preroll_frames, 48000u);
  // The block holding the note starts at 19200: the pre-roll is 0.7 s of zeros, then 0.3 s.
  const std::size_t zeros = 48000 - 14400;
  for (std::size_t i = 0; i < 2 * zeros; ++i) ASSERT_EQ(t.samples[i], 0.0f) << i;
  std::size_t first = 0;
  while (t.samples[first] == 0.0f) ++first;
  EXPECT_EQ(first / 2, zeros + 1500) << "the mix before the gain, impulse at its frame";
  ASSERT_GE(t.events.size(), 2u);
  EXPECT_EQ(t.events[0].event, midi::EventKind(midi::Sustain{64}));
  EXPECT_EQ(t.events[0].time, 0u);
  EXPECT_EQ(t.events[1].event, midi::EventKind(midi::NoteOn{62, 127}));
  EXPECT_EQ(t.events[1].time, 48000u) << "one second after the origin";
  EXPECT_EQ(t.events.size(), 2u) << "the controller before the take is not in it";
  EXPECT_EQ(t.samples[2 * 48000], 1.0f) << "the note's block starts the take's second second";
}

TEST(Recorder, SwitchingOffLetsTheTakeRunFourSecondsAndASecondOffEndsIt) {
  for (bool twice : {false, true}) {
    Rig rig;
    Take t;
    rig.commands->send(pl::Record{std::nullopt, true});
    rig.send(256, 0, midi::NoteOn{60, 100});
    run_to(rig, t, 48000);
    rig.commands->send(pl::Record{std::nullopt, false});
    run_to(rig, t, 48000 + 128);
    EXPECT_EQ(rig.stats->record.load(), 2);
    if (twice) {
      rig.commands->send(pl::Record{std::nullopt, false});
      run_to(rig, t, 48000 + 256);
      EXPECT_EQ(rig.stats->record.load(), 0);
      EXPECT_EQ(t.ends, 1u);
      continue;
    }
    run_to(rig, t, 48000 + 4 * 48000 - 256);
    EXPECT_EQ(rig.stats->record.load(), 2);
    run_to(rig, t, 48000 + 4 * 48000 + 256);
    EXPECT_EQ(rig.stats->record.load(), 0);
    EXPECT_EQ(t.ends, 1u);
    EXPECT_EQ(t.trim, 0u);
  }
}

TEST(Recorder, ALimitCountsFromTheLastEventOnceNoNoteSounds) {
  Rig rig;
  Take t;
  rig.commands->send(pl::Record{8.0, true});
  rig.send(128, 0, midi::NoteOn{60, 100});
  rig.send(1280, 0, midi::Sustain{127});
  rig.send(2560, 0, midi::NoteOff{60});
  rig.send(2600, 0, midi::NoteOff{61});  // never started: not recorded
  // The mix keeps sounding (channel levels are heard, not recorded) so that silence does not end it.
  for (int s = 1; s < 12; ++s) rig.send(static_cast<std::uint64_t>(s) * 48000 + 100, 1, midi::Level{0.0f});
  run_to(rig, t, 2560 + 8 * 48000 - 128);
  EXPECT_EQ(rig.stats->record.load(), 2) << "a held pedal without a note does not hold the take";
  run_to(rig, t, 2560 + 8 * 48000 + 256);
  EXPECT_EQ(rig.stats->record.load(), 0);
  EXPECT_EQ(t.trim, 0u);
  std::size_t offs = 0;
  for (const auto& e : t.events) offs += std::holds_alternative<midi::NoteOff>(e.event);
  EXPECT_EQ(offs, 1u);
}

TEST(Recorder, SilenceEndsATakeKeepingOneAndAHalfSeconds) {
  Rig rig;
  Take t;
  rig.commands->send(pl::Record{std::nullopt, true});
  rig.send(128, 0, midi::NoteOn{60, 100});
  rig.send(256, 0, midi::NoteOff{60});
  run_to(rig, t, 5 * 48000);
  ASSERT_EQ(t.ends, 1u);
  EXPECT_EQ(rig.stats->record.load(), 0);
  // Quiet from the block after the impulse: 3 s of it end the take, 1.5 s of which stay.
  EXPECT_EQ(t.trim, 72000u);
  EXPECT_EQ(t.samples.size() / 2, 48000u + (256 - 128) + 3 * 48000) << "the take ran from its note until 3 s of quiet";
}

}  // namespace
