#include <gtest/gtest.h>

#include <cmath>

#include "tests/layers/harness.hpp"

namespace layers_test {
namespace {

using tessaline_core::stream::layers::ChannelLevel;

double energy(const Stereo& s, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(s.left[i]) * s.left[i];
  return e;
}

TEST(LayerMix, BandLevelTakesTheNewestLevelOfTheLayersChannels) {
  std::array<ChannelLevel, 16> levels{};
  EXPECT_EQ(LayerMix::band_level(levels, 0x0003), 1.0f);  // never set
  EXPECT_EQ(LayerMix::band_level(levels, 0), 1.0f);
  levels[0] = {0.5f, 4};
  levels[1] = {0.25f, 9};
  levels[2] = {0.125f, 12};
  EXPECT_EQ(LayerMix::band_level(levels, 0x0003), 0.25f);
  EXPECT_EQ(LayerMix::band_level(levels, 0x0005), 0.125f);
  EXPECT_EQ(LayerMix::band_level(levels, 0x0008), 1.0f);
}

TEST(LayerMix, SameRoomKeyKeepsTheRunningRoomAndItsTail) {
  // Reference: one preset playing on without a change.
  auto play = [](bool change, const char* new_key) {
    LayerMix mix(kRate);
    std::shared_ptr<Log> log;
    mix.set(0, tone(ToneSpec{.room_seed = 4, .key = "hall"}, log), on_channels(1));
    mix.event(0, midi::NoteOn{60, 120});
    mix.event(500, midi::NoteOff{60});
    Stereo s = blocks(mix, 1);
    if (change) mix.set(0, tone(ToneSpec{.room_seed = 9, .key = new_key}, log), on_channels(1));
    const std::size_t halls = mix.hall_count();
    Stereo rest = blocks(mix, 6);
    s.left.insert(s.left.end(), rest.left.begin(), rest.left.end());
    return std::pair{s, halls};
  };
  const auto [same_room, same_halls] = play(false, "");
  const auto [kept, kept_halls] = play(true, "hall");
  const auto [other, other_halls] = play(true, "other");
  EXPECT_EQ(kept_halls, 1u);
  EXPECT_EQ(other_halls, 2u);
  // The kept room's tail is the tail of the room that never changed; the ringing old engine is
  // silent by then (its note ended in the first block).
  for (std::size_t i = kBlock; i < 7 * kBlock; ++i) ASSERT_FLOAT_EQ(kept.left[i], same_room.left[i]) << i;
  ASSERT_GT(energy(same_room, kBlock, 2 * kBlock), 1e-3);
  // A different key: the old room still rings out with the retired layer.
  EXPECT_GT(energy(other, kBlock, 2 * kBlock), 1e-3);
}

TEST(LayerMix, UnusedHallsRingOutThenAreFreed) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{.room_seed = 4, .key = "a"}, log), on_channels(1));
  mix.event(0, midi::NoteOn{60, 120});
  mix.event(200, midi::NoteOff{60});
  blocks(mix, 1);
  mix.clear(0);
  EXPECT_FALSE(mix.idle());  // the room still rings
  std::size_t rung = 0;
  while (!mix.idle() && rung < 400) {
    blocks(mix, 1);
    ++rung;
  }
  EXPECT_TRUE(mix.idle());
  EXPECT_GT(rung, 5u);  // the tail was heard for a while
  EXPECT_EQ(mix.hall_count(), 0u);
  EXPECT_EQ(mix.ringing_count(), 0u);
}

TEST(LayerMix, SetCatchesUpPedalsAndKeepsTheSlotMuted) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> a, b;
  mix.set(0, tone(ToneSpec{.constant = true, .take_gives_nothing = true}, a), on_channels(1));
  mix.event(0, midi::Sustain{127});
  mix.silence(0, true);
  blocks(mix, 1);
  mix.set(0, tone(ToneSpec{.constant = true, .take_gives_nothing = true}, b), on_channels(1));
  ASSERT_FALSE(b->events.empty());
  EXPECT_EQ(b->events[0].kind, (midi::EventKind{midi::Sustain{127}}));
  mix.event(0, midi::NoteOn{60, 100});
  const Stereo s = blocks(mix, 1);
  EXPECT_EQ(energy(s, 0, kBlock), 0.0);  // a muted slot stays muted with its new preset
}

TEST(LayerMix, RetireKeepsWaitingReleasesAndDropsWaitingNoteOns) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log, next;
  mix.set(0, tone(ToneSpec{}, log), on_channels(1, 0.0f, 50.0f));
  mix.event(0, midi::NoteOn{60, 100});
  blocks(mix, 3);  // the note on has arrived (2400)
  mix.event(0, midi::NoteOff{60});
  mix.event(1, midi::NoteOn{64, 100});
  mix.set(0, tone(ToneSpec{}, next), on_channels(1));
  blocks(mix, 4);
  std::vector<midi::EventKind> got;
  for (const auto& e : log->events) got.push_back(e.kind);
  EXPECT_EQ(got, (std::vector<midi::EventKind>{midi::NoteOn{60, 100}, midi::NoteOff{60}}));
}

TEST(LayerMix, ClearReleasesEverythingAtOnce) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log;
  mix.set(0, tone(ToneSpec{}, log), on_channels(1));
  mix.event(0, midi::NoteOn{60, 100});
  mix.clear(0);
  EXPECT_FALSE(mix.holds(0));
  // note on, 88 note offs in rising order, then three pedals up
  ASSERT_EQ(log->events.size(), 1u + 88u + 3u);
  EXPECT_EQ(log->events[1].kind, (midi::EventKind{midi::NoteOff{21}}));
  EXPECT_EQ(log->events[88].kind, (midi::EventKind{midi::NoteOff{108}}));
  EXPECT_EQ(log->events[91].kind, (midi::EventKind{midi::Soft{0}}));
  blocks(mix, 1);
  EXPECT_EQ(mix.ringing_count(), 0u);  // idle at once: dropped
}

TEST(LayerMix, MixReleasesHeldNotesOnlyWhenTheRoutingChanges) {
  struct Case {
    LayerSettings to;
    bool releases;
  };
  const Case cases[] = {{on_channels(1, -6.0f, 20.0f), false}, {on_channels(3), true}, {on_channels(1, 0.0f, 0.0f, 1), true}};
  for (const auto& c : cases) {
    LayerMix mix(kRate);
    std::shared_ptr<Log> log;
    mix.set(0, tone(ToneSpec{}, log), on_channels(1));
    mix.event(0, midi::NoteOn{60, 100});
    mix.mix(0, c.to);
    EXPECT_EQ(log->events.size(), c.releases ? 92u : 1u);
  }
}

TEST(LayerMix, MoveLayerClearsTheDestinationAndKeepsTheEngine) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> a, b;
  mix.set(0, tone(ToneSpec{}, a), on_channels(1));
  mix.set(3, tone(ToneSpec{}, b), on_channels(1));
  mix.move_layer(0, 3, on_channels(2));
  EXPECT_FALSE(mix.holds(0));
  EXPECT_TRUE(mix.holds(3));
  EXPECT_EQ(b->events.size(), 91u);  // cleared: 88 note offs and three pedals up
  mix.event_on(0, 1, midi::Controller{7, 1});
  EXPECT_EQ(a->events.back().kind, (midi::EventKind{midi::Controller{7, 1}}));
}

TEST(LayerMix, OnlyThreeRingingLayersSoundOutAtFullLength) {
  LayerMix mix(kRate);
  std::vector<std::shared_ptr<Log>> logs(6);
  mix.set(0, tone(ToneSpec{.constant = true, .take_gives_nothing = true}, logs[0]), on_channels(1));
  for (std::size_t k = 1; k < 6; ++k) {
    mix.event(0, midi::NoteOn{static_cast<std::uint8_t>(60 + k), 127});
    blocks(mix, 1);
    mix.set(0, tone(ToneSpec{.constant = true, .take_gives_nothing = true}, logs[k]), on_channels(1));
  }
  ASSERT_EQ(mix.ringing_count(), 5u);
  // Each ringing engine holds one note: 5 at full level at first, 3 once the others have faded.
  const std::size_t quarter = static_cast<std::size_t>(0.25 * kRate) / kBlock + 1;
  const Stereo s = blocks(mix, quarter + 1);
  EXPECT_LT(s.left[0], 5.0f + 1e-4f);
  EXPECT_GT(s.left[0], 3.0f);
  EXPECT_FLOAT_EQ(s.left[s.left.size() - 1], 3.0f);
  // Dropped once silent.
  EXPECT_EQ(mix.ringing_count(), 3u);
}

TEST(LayerMix, RingingLayerFadesOnceReleased) {
  LayerMix mix(kRate);
  std::shared_ptr<Log> log, next;
  mix.set(0, tone(ToneSpec{.constant = true, .fixed_voices = 1, .take_gives_nothing = true, .drone = true}, log), on_channels(1));
  mix.event(0, midi::NoteOn{60, 127});
  blocks(mix, 1);
  mix.set(0, tone(ToneSpec{.take_gives_nothing = true}, next), on_channels(1));
  const Stereo held = blocks(mix, 100);  // about 2 s with the key down: full level
  EXPECT_EQ(held.left.back(), 2.0f);  // the note and the drone
  mix.event(0, midi::NoteOff{60});
  const Stereo after = blocks(mix, 300);  // 6.4 s
  const std::size_t two_s = 2 * 48000;
  EXPECT_EQ(after.left[two_s - kBlock], 1.0f);  // 2 s full
  EXPECT_NEAR(after.left[two_s + 2 * 48000], 0.5, 0.02);  // half way down
  EXPECT_EQ(mix.ringing_count(), 0u);  // gone after 6 s
}

}  // namespace
}  // namespace layers_test

namespace layers_test {
namespace {

TEST(LayerMix, ARingingLayerHeldForAMinuteIsReleasedByForce) {
  constexpr double kSlowRate = 1024.0;  // one block a second
  LayerMix mix(kSlowRate);
  std::shared_ptr<Log> log, next;
  mix.set(0, tone(ToneSpec{.fixed_voices = 1, .take_gives_nothing = true, .drone = true}, log), on_channels(1));
  mix.event(0, midi::NoteOn{60, 127});
  mix.event(0, midi::Sustain{127});
  blocks(mix, 1);
  mix.set(0, tone(ToneSpec{.take_gives_nothing = true}, next), on_channels(1));
  mix.event(0, midi::NoteOff{60});  // the pedal still holds it
  // Its 60 s of life end with the 60th block: from then on it counts as released.
  const Stereo held = blocks(mix, 59);
  EXPECT_EQ(held.left.back(), 1.0f);
  const Stereo after = blocks(mix, 8);
  EXPECT_EQ(after.left[2 * kBlock - 1], 1.0f);        // 2 s at full level
  EXPECT_NEAR(after.left[4 * kBlock], 0.5f, 0.001f);  // then down over 4 s
  EXPECT_EQ(after.left[6 * kBlock + 100], 0.0f);
  EXPECT_EQ(mix.ringing_count(), 0u);
}

}  // namespace
}  // namespace layers_test
