/*
 * Sends events into a LayerMix whose slots hold logging tone engines and checks what each engine
 * receives after octave shifts, delays, channel routing and replacement. Event frames count from
 * the start of the next block to be rendered. A delayed event waits in the mix until blocks() has
 * rendered past its due frame, so a test has to render that far before it reads the log. The mixes
 * belong to single tests; the measuring switch does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/layers/harness.hpp"

namespace layers_test {
namespace {

// Keeps the notes in logged order and leaves out pedals and other events, so the tests can count
// and index notes alone.
std::vector<Received> notes(const Log& log) {
  std::vector<Received> r;
  for (const auto& e : log.events) {
    if (std::holds_alternative<midi::NoteOn>(e.kind) || std::holds_alternative<midi::NoteOff>(e.kind)) r.push_back(e);
  }
  return r;
}

// The shifted note has to lie in 21 to 108, with 12 keys to an octave: 96 up one octave is 108 and
// is heard, 100 would be 112 and is dropped, 45 down two is 21. Press and release are treated
// alike.
TEST(LayerEvents, OctaveShiftsMoveNotesAndDropThoseOffTheKeyboard) {
  struct Case {
    std::int8_t octave;
    std::uint8_t note;
    int heard;  // -1: the layer gets nothing
  };
  const Case cases[] = {{1, 100, -1}, {0, 100, 100}, {1, 96, 108}, {-1, 30, -1}, {-2, 45, 21}, {0, 20, -1}, {0, 109, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "octave " << int(c.octave) << " note " << int(c.note));
    LayerMix mix(kRate);
    std::shared_ptr<Log> log;
    mix.set(0, tone(ToneSpec{}, log), on_channels(1, 0.0f, 0.0f, c.octave));
    mix.event(0, midi::NoteOn{c.note, 100});
    mix.event(5, midi::NoteOff{c.note});
    // The announcement takes the same shift and range check as the note; otherwise an engine would
    // prepare a key it is not going to be asked for.
    mix.prefetch(c.note, 3);
    const auto got = notes(*log);
    if (c.heard < 0) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(log->prefetches, 0);
    } else {
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].kind, (midi::EventKind{midi::NoteOn{static_cast<std::uint8_t>(c.heard), 100}}));
      EXPECT_EQ(got[1].kind, (midi::EventKind{midi::NoteOff{static_cast<std::uint8_t>(c.heard)}}));
      EXPECT_EQ(log->last_prefetch, c.heard);
    }
  }
}

// At 48 samples a millisecond, 10 ms is 480 frames. Negative and NaN delays become 0, and those
// over 250 ms, infinity included, become 12000 frames. 0.011 ms is 0.528 samples and rounds up to
// 1.
TEST(LayerEvents, DelaysHoldEventsBackInOrderAndAreClamped) {
  struct Case {
    float delay_ms;
    std::uint64_t samples;
  };
  const Case cases[] = {{10.0f, 480},
                        {1000.0f, 12000},
                        {250.0f, 12000},
                        {-5.0f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 12000},
                        {0.01f, 0},  // 0.48 samples round to none
                        {0.011f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay_ms);
    LayerMix mix(kRate);
    std::shared_ptr<Log> log;
    mix.set(0, tone(ToneSpec{}, log), on_channels(1, 0.0f, c.delay_ms));
    mix.event(0, midi::NoteOn{60, 100});
    blocks(mix, 1);
    mix.event(10, midi::NoteOff{60});
    // Covers the longest delay: the release is then due at 1024 + 10 + 12000 = 13034, and 15
    // blocks in all reach 15360.
    blocks(mix, 14);
    const auto got = notes(*log);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame, c.samples);
    EXPECT_EQ(got[1].frame, kBlock + 10 + c.samples);
  }
}

// Queue order wins over due time. A release that passed its own note on would leave that note
// sounding with nothing to end it.
TEST(LayerEvents, NoEventOvertakesOneStillWaiting) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{}, log), on_channels(1, 0.0f, 30.0f));
  mix.event(0, midi::NoteOn{60, 100});   // due at 1440
  mix.mix(0, on_channels(1, 0.0f, 0.0f));  // delay now 0, but the note on still waits
  mix.event(3, midi::NoteOff{60});       // queued behind it, due at once
  blocks(mix, 3);
  const auto got = notes(*log);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<midi::NoteOn>(got[0].kind));
  EXPECT_EQ(got[0].frame, 1440u);
  EXPECT_EQ(got[1].frame, 1440u);  // late: given at the start of the block holding the note on
}

// Bit n of a layer's mask is channel n, and bit n of hearers() is slot n, so slots 0, 2 and 4 give
// 0b10101. With 0x80 set in the channel byte, an event reaches all three layers whatever the low
// bits say; 0x40 alone leaves the routing as it was.
TEST(LayerEvents, ChannelBitsRouteEventsToTheLayersThatHearThem) {
  LayerMix mix(kRate);
  EXPECT_TRUE(mix.hears(3));  // an empty mix hears everything
  EXPECT_EQ(mix.hearers(3), 0);
  std::array<std::shared_ptr<Log>, 3> logs;
  mix.set(0, tone(ToneSpec{}, logs[0]), on_channels(0x0001));
  mix.set(2, tone(ToneSpec{}, logs[1]), on_channels(0x0006));
  mix.set(4, tone(ToneSpec{}, logs[2]), on_channels(0x8000));
  struct Case {
    std::uint8_t channel;
    std::array<bool, 3> reach;
    std::uint8_t hearers;
  };
  const Case cases[] = {
      {0x00, {true, false, false}, 0b00001},  {0x01, {false, true, false}, 0b00100},
      {0x02, {false, true, false}, 0b00100},  {0x0F, {false, false, true}, 0b10000},
      {0x03, {false, false, false}, 0},       {0x80, {true, true, true}, 0b10101},
      {0x83, {true, true, true}, 0b10101},    {0x41, {false, true, false}, 0b00100},  // file events: channel 1
      {0xC0, {true, true, true}, 0b10101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel 0x" << std::hex << int(c.channel));
    std::array<std::size_t, 3> before{};
    // The logs run on through the cases, so each case counts from the length it finds.
    for (std::size_t i = 0; i < 3; ++i) before[i] = logs[i]->events.size();
    mix.event_on(0, c.channel, midi::Controller{1, 64});
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(logs[i]->events.size() - before[i], c.reach[i] ? 1u : 0u) << i;
    EXPECT_EQ(mix.hears(c.channel), c.hearers != 0);
    EXPECT_EQ(mix.hearers(c.channel), c.hearers);
  }
  // Without a channel: channel 0.
  const std::array<std::size_t, 3> before{logs[0]->events.size(), logs[1]->events.size(), logs[2]->events.size()};
  mix.event(0, midi::PitchBend{100});
  EXPECT_EQ(logs[0]->events.size(), before[0] + 1);
  EXPECT_EQ(logs[1]->events.size(), before[1]);
  EXPECT_EQ(logs[2]->events.size(), before[2]);
}

// The layer listens on all 16 channels, so the empty log cannot come from routing: the mix itself
// keeps levels from the engine.
TEST(LayerEvents, LevelEventsReachNoEngine) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{}, log), on_channels(0xFFFF));
  mix.event_on(0, 0x80, midi::Level{-6.0f});
  mix.event_on(0, 3, midi::Level{-6.0f});
  EXPECT_TRUE(log->events.empty());
}

// Pedals are stored by channel, not by layer, and set() replays them into the new engine. Where a
// layer hears several channels, the newest value of each pedal counts, and a value of 0 is not
// sent.
TEST(LayerEvents, PedalsAreRememberedPerChannelForLayersThatComeLater) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> first, later, zero, none;
  mix.set(0, tone(ToneSpec{}, first), on_channels(0x0001));
  mix.event_on(0, 4, midi::Sustain{100});  // nobody listens to channel 4, but it is kept
  EXPECT_TRUE(first->events.empty());
  mix.event_on(0, 5, midi::Soft{30});
  mix.event_on(0, 5, midi::Sostenuto{90});
  mix.event_on(0, 6, midi::Sostenuto{0});  // the newest sostenuto of channels 5 and 6: 0, not passed
  mix.set(1, tone(ToneSpec{}, later), on_channels(0x0010));
  ASSERT_EQ(later->events.size(), 1u);
  EXPECT_EQ(later->events[0].kind, (midi::EventKind{midi::Sustain{100}}));
  mix.set(2, tone(ToneSpec{}, zero), on_channels(0x0060));
  ASSERT_EQ(zero->events.size(), 1u);
  EXPECT_EQ(zero->events[0].kind, (midi::EventKind{midi::Soft{30}}));
  mix.set(3, tone(ToneSpec{}, none), on_channels(0));
  EXPECT_TRUE(none->events.empty());
}

// The replaced layer still holds its note at the shifted pitch: 60 went in as 72, so its release
// has to arrive as 72 even though the new layer in the slot has no shift.
TEST(LayerEvents, RingingLayersGetReleasesAndPedalsButNoNewNotes) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> old_log, new_log;
  mix.set(0, tone(ToneSpec{}, old_log), on_channels(0x0001, 0.0f, 0.0f, 1));
  mix.event(0, midi::NoteOn{60, 100});
  blocks(mix, 1);
  mix.set(0, tone(ToneSpec{}, new_log), on_channels(0x0001));
  ASSERT_EQ(mix.ringing_count(), 1u);
  const std::size_t before = old_log->events.size();
  mix.event(0, midi::NoteOn{62, 100});
  mix.event(1, midi::Sustain{127});
  mix.event(2, midi::NoteOff{60});
  std::vector<midi::EventKind> got;
  for (std::size_t i = before; i < old_log->events.size(); ++i) got.push_back(old_log->events[i].kind);
  // The ringing layer keeps its own octave.
  EXPECT_EQ(got, (std::vector<midi::EventKind>{midi::Sustain{127}, midi::NoteOff{72}}));
  EXPECT_EQ(new_log->events.size(), 3u);
}

// Keep the checks here as EXPECTs: a failing ASSERT would return before the last line turns
// measuring off.
TEST(LayerEvents, EngineOperationsSumOverTheLayers) {
  tessaline_core::stream::set_measuring(true);
  LayerMix mix(kRate);
  std::shared_ptr<Log> a, b;
  mix.set(0, tone(ToneSpec{.room_seed = 1}, a), on_channels(1));
  mix.set(1, tone(ToneSpec{.fixed_voices = 2}, b), on_channels(1));
  EXPECT_EQ(mix.notes_ahead(), 4u);
  mix.event(0, midi::NoteOn{60, 100});
  blocks(mix, 2);
  EXPECT_EQ(mix.active_voices(), 4u);  // the note in both, and two fixed
  EXPECT_FALSE(mix.idle());
  mix.forget_announced();
  EXPECT_EQ(a->forgets, 1);
  EXPECT_EQ(b->forgets, 1);
  const ts::Parts first = mix.take_parts();
  EXPECT_EQ(first.voices, 2u);
  EXPECT_EQ(first.blocks, 7u);  // the larger, not the sum
  EXPECT_GT(first.room_ns, 0u);
  EXPECT_EQ(first.room_busy, 1u);
  // No block is rendered between the two takes, so a room time repeated here would be counted
  // twice by a caller adding them up.
  const ts::Parts second = mix.take_parts();
  EXPECT_EQ(second.room_ns, 0u);  // the room time is reported once
  EXPECT_GT(mix.last_piece().room_ns, 0u);
  EXPECT_EQ(mix.layers(), &mix);
  EXPECT_FALSE(mix.take_room().has_value());
  tessaline_core::stream::set_measuring(false);
}

// 100 ms is 4800 samples, so both events are still waiting when forget_announced() runs. The
// release survives although key 61 was not pressed here, and 6 blocks reach frame 6144, past its
// due frame 4801.
TEST(LayerEvents, ForgetAnnouncedDropsWaitingNoteOnsOnly) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{}, log), on_channels(1, 0.0f, 100.0f));
  mix.event(0, midi::NoteOn{60, 100});
  mix.event(1, midi::NoteOff{61});
  mix.forget_announced();
  blocks(mix, 6);
  ASSERT_EQ(log->events.size(), 1u);
  EXPECT_EQ(log->events[0].kind, (midi::EventKind{midi::NoteOff{61}}));
}

}  // namespace
}  // namespace layers_test
