/*
 * Tests the writer that turns a take into the bytes of a Standard MIDI File. Some tests compare
 * the whole output with a file put together by hand, which pins running status, limits and delta
 * lengths. Others send the output back through the parser and compare kinds, channels and times,
 * so they depend on both directions agreeing.
 */
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline-core/util/random.hpp"
#include "tests/midi/print.hpp"
#include "tests/midi/smf_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mid = tessaline_core::midi;
using midi_test::Bytes;

namespace {

// "MThd" with a body of 6 bytes: format 0, one track, and 0x01E0 = 480 ticks per quarter note.
const Bytes kHeader = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0xE0};
// Delta 0, then the tempo: 0x07A120 = 500000 microseconds per quarter note. With 480 ticks in
// each, one second is 960 ticks, the factor used throughout these tests.
const Bytes kTempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

// The whole file for a track whose events lie between the tempo event and the end of track.
Bytes file_with(const Bytes& events) {
  Bytes body = kTempo;
  midi_test::append(body, events);
  midi_test::append(body, midi_test::kEndOfTrack);
  Bytes out = kHeader;
  // The chunk's length is taken from the body's size, so the end of track must already be in the
  // body.
  midi_test::append(out, midi_test::chunk("MTrk", body));
  return out;
}

}  // namespace

TEST(ToSmf, EmptyTakeHoldsOnlyTempoAndEndOfTrack) {
  EXPECT_EQ(mid::to_smf({}), file_with({}));
}

TEST(ToSmf, WritesEachKindWithRunningStatusAndLimits) {
  const std::vector<mid::TakeEvent> take = {
      {0.0, 0, mid::NoteOn{60, 100}},
      {0.0, 0, mid::NoteOn{200, 0}},  // key limited to 127, velocity 0 written as 1
      {0.5, 0, mid::NoteOff{60}},
      {0.5, 0, mid::Level{-3.0f}},    // not written, does not break running status
      {0.5, 0, mid::NoteOff{61}},
      {1.0, 17, mid::Sustain{200}},   // channel 17 is channel 1; value limited to 127
      {1.0, 1, mid::Sostenuto{1}},
      {1.0, 1, mid::Soft{2}},
      {1.0, 1, mid::Controller{200, 5}},  // number 200 AND 127 = 72
      {1.0, 2, mid::PitchBend{-9000}},
      {1.0, 2, mid::PitchBend{8191}},
      {1.0, 2, mid::PitchBend{0}},
      {1.0, 2, mid::NoteOn{64, 255}},
  };
  // Half a second is 480 ticks = 3 * 128 + 96, written as 0x83 0x60. The pedals are controllers
  // 64, 66 and 67, so they share one 0xB1 status with the plain controller. Bends are stored with
  // 8192 added, low seven bits first: -9000 is held at -8192 and gives 0 0, while 0 gives 0x00
  // 0x40.
  EXPECT_EQ(mid::to_smf(take), file_with({
                                   0x00, 0x90, 60,   100,   //
                                   0x00, 127,  1,           // running status
                                   0x83, 0x60, 0x80, 60, 0,  // 480 ticks
                                   0x00, 61,   0,           //
                                   0x83, 0x60, 0xB1, 64, 127, 0x00, 66, 1, 0x00, 67, 2, 0x00, 72, 5,  //
                                   0x00, 0xE2, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0x00, 0x00, 0x40,      //
                                   0x00, 0x92, 64,   127,
                               }));
}

TEST(ToSmf, SortsByTimeStablyAndNeverWritesBackwards) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Keys 62 and 63 share the time 1.0, so their order in the result shows whether ties keep the
  // order of the take.
  const std::vector<mid::TakeEvent> take = {
      {1.0, 0, mid::NoteOn{62, 1}}, {-1.0, 0, mid::NoteOn{60, 1}},  {1.0, 0, mid::NoteOn{63, 1}},
      {0.5, 0, mid::NoteOn{61, 1}}, {nan, 0, mid::NoteOn{70, 1}},   {-nan, 0, mid::NoteOn{59, 1}},
      {1e300, 0, mid::NoteOn{71, 1}},
  };
  const auto p = mid::parse(mid::to_smf(take));
  ASSERT_TRUE(p) << p.error();
  std::vector<std::uint8_t> keys;
  std::vector<double> times;
  for (const auto& e : p->events) {
    keys.push_back(std::get<mid::NoteOn>(e.kind).key);
    times.push_back(e.time);
  }
  // -NaN sorts first and counts as 0; a huge time is held at the last tick; +NaN sorts last and
  // is held at the tick before it.
  EXPECT_EQ(keys, (std::vector<std::uint8_t>{59, 60, 61, 62, 63, 71, 70}));
  // Ticks are held within 32 bits: the last is 2^32 - 1, about 4473924 s.
  const double last = 4294967295.0 / 960;
  EXPECT_EQ(times[0], 0.0);
  EXPECT_EQ(times[1], 0.0);
  EXPECT_DOUBLE_EQ(times[2], 0.5);
  EXPECT_DOUBLE_EQ(times[4], 1.0);
  EXPECT_DOUBLE_EQ(times[5], last);
  EXPECT_DOUBLE_EQ(times[6], last);
}

TEST(ToSmf, LongGapsAreBridgedSoNoDeltaExceedsFourBytes) {
  // Tick 0x0FFFFFFF + 5 is 268435460 / 960 s.
  const std::vector<mid::TakeEvent> take = {{0.0, 0, mid::NoteOn{60, 64}},
                                            {268435460.0 / 960, 0, mid::NoteOn{62, 64}}};
  // The gap is 5 ticks more than 0x0FFFFFFF, the most that four bytes of seven bits can hold. The
  // empty text event uses up the full 0x0FFFFFFF, and the note follows with the remaining 5.
  EXPECT_EQ(mid::to_smf(take), file_with({0x00, 0x90, 60, 64,          //
                                          0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // empty text event
                                          0x05, 0x90, 62, 64}));  // status again after the meta event

  // The longest gap a take can have comes back at its time.
  const std::vector<mid::TakeEvent> far = {{0.0, 0, mid::Sustain{1}}, {1e12, 3, mid::Sustain{2}}};
  // The time is held at tick 4294967295, which is sixteen full deltas of 0x0FFFFFFF and 15 ticks
  // more. The parser must add up the bridges without returning them as events.
  const auto p = mid::parse(mid::to_smf(far));
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->events.size(), 2u);
  EXPECT_DOUBLE_EQ(p->events[1].time, 4294967295.0 / 960);
  EXPECT_EQ(p->events[1].kind, mid::EventKind{mid::Sustain{2}});
  EXPECT_EQ(p->events[1].channel, 3);
}

TEST(ToSmfRoundTrip, ReadingBackGivesTheTakeAtTickTimes) {
  const std::uint64_t seed = 0x5eed'0103;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  tessaline_core::util::SplitMix64 rng(seed);
  auto below = [&](std::uint64_t n) { return rng.next() % n; };
  std::vector<mid::TakeEvent> take;
  for (int i = 0; i < 2000; ++i) {
    const double time = rng.uniform() * 300.0;
    const auto ch = static_cast<std::uint8_t>(below(16));
    const auto key = static_cast<std::uint8_t>(21 + below(88));
    const auto value = static_cast<std::uint8_t>(below(128));
    switch (below(8)) {
      // Velocity starts at 1, because a 0 would be written as 1 and no longer match.
      case 0: take.push_back({time, ch, mid::NoteOn{key, static_cast<std::uint8_t>(1 + below(127))}}); break;
      case 1: take.push_back({time, ch, mid::NoteOff{key}}); break;
      case 2: take.push_back({time, ch, mid::Sustain{value}}); break;
      case 3: take.push_back({time, ch, mid::Sostenuto{value}}); break;
      case 4: take.push_back({time, ch, mid::Soft{value}}); break;
      case 5: take.push_back({time, ch, mid::Controller{11, value}}); break;
      // Covers -8192 to 8191, the whole bend range, so no value is changed by a limit.
      case 6: take.push_back({time, ch, mid::PitchBend{static_cast<std::int16_t>(int(below(16384)) - 8192)}}); break;
      default: take.push_back({time, ch, mid::Level{-6.0f}}); break;
    }
  }
  // Repeated times, to see their order kept.
  for (std::size_t i = 0; i < 50; ++i) {
    // Each entry repeats the time of an earlier one, so it must come back after that one.
    take.push_back({take[i].time, 9, mid::NoteOff{static_cast<std::uint8_t>(30 + i)}});
  }

  auto expected = take;
  // The order comes from the exact times, not the ticks: two events that round to the same tick
  // still keep their order in time.
  std::ranges::stable_sort(expected, {}, &mid::TakeEvent::time);
  std::erase_if(expected, [](const mid::TakeEvent& e) { return std::holds_alternative<mid::Level>(e.kind); });

  const auto p = mid::parse(mid::to_smf(take));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->ignored_events + p->dropped_notes, 0u);
  ASSERT_EQ(p->events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& got = p->events[i];
    ASSERT_EQ(got.kind, expected[i].kind) << "event " << i;
    ASSERT_EQ(got.channel, expected[i].channel) << "event " << i;
    // Rounding to the nearest tick moves a time by at most 1/1920 s: 0.0026 s is 2.496 ticks and
    // comes back as 2/960 s.
    ASSERT_NEAR(got.time, std::round(expected[i].time * 960) / 960, 1e-9) << "event " << i;
  }
}
