// The piano engine's admission of key-downs: a block starts a bounded number of them (a burst of
// the reserved voices' worth and a block's share, then kStartsPerBlock a block), the queue holds a
// bounded number, and what is beyond is dropped and counted; key-ups and pedals are never dropped.
#include <gtest/gtest.h>

#include "tests/synth/synth_harness.hpp"

namespace {

using namespace synth_test;

TEST(PianoAdmission, KeyDownsBeyondTheBurstAndThePaceAreDroppedAndCounted) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
  std::vector<float> l(1024), r(1024);
  // More than the queue's share of key-downs in one block, then the pedal.
  const std::size_t flood = ss::kQueuedNoteOns + 100;
  for (std::size_t i = 0; i < flood; ++i) e.event(i % 1024, midi::NoteOn{static_cast<std::uint8_t>(21 + i % 88), 90});
  e.event(1023, midi::Sustain{127});
  e.process(l, r);
  EXPECT_EQ(e.note_count(), ss::kStartBurst);
  EXPECT_EQ(e.refused(), flood - ss::kStartBurst);
  EXPECT_LE(e.active_voices(), ss::kReservedVoices);
  EXPECT_EQ(e.dampers().sustain, 127) << "the pedal after the refused key-downs still went down";

  // The pace: a block's share a block, in whole blocks or in pieces alike.
  struct Case {
    std::size_t piece;
    std::size_t pieces;
  };
  for (const Case c : {Case{1024, 3}, Case{128, 24}, Case{300, 10}}) {
    const std::uint64_t count = e.note_count(), refused = e.refused();
    std::size_t offered = 0;
    for (std::size_t p = 0; p < c.pieces; ++p) {
      for (std::size_t i = 0; i < 100; ++i, ++offered) e.event(i % c.piece, midi::NoteOn{static_cast<std::uint8_t>(21 + i % 88), 90});
      e.event(c.piece - 1, midi::NoteOff{60});
      e.process_piece(std::span<float>(l).first(c.piece), std::span<float>(r).first(c.piece));
    }
    const std::uint64_t started = e.note_count() - count;
    const double share = static_cast<double>(c.piece * c.pieces) / 1024.0 * ss::kStartsPerBlock;
    EXPECT_NEAR(static_cast<double>(started), share, 1.0) << "pieces of " << c.piece;
    EXPECT_EQ(started + (e.refused() - refused), offered) << "pieces of " << c.piece;
  }
}

TEST(PianoAdmission, QuietBlocksRefillTheBurstAndKeyUpsAreNeverDropped) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
  std::vector<float> l(1024), r(1024);
  for (std::size_t i = 0; i < ss::kStartBurst; ++i) e.event(0, midi::NoteOn{static_cast<std::uint8_t>(21 + i % 88), 90});
  e.process(l, r);
  ASSERT_EQ(e.refused(), 0u);
  // Spent: the next block starts only its share.
  for (std::size_t i = 0; i < 200; ++i) e.event(0, midi::NoteOn{60, 90});
  e.process(l, r);
  EXPECT_EQ(e.refused(), 200u - ss::kStartsPerBlock);
  // After as many quiet blocks as the burst takes to refill, a whole chord of 88 starts at once,
  // and a flood of key-ups and pedals beyond the queue's share of key-downs is all applied.
  for (std::size_t b = 0; b < ss::kStartBurst / ss::kStartsPerBlock + 1; ++b) e.process(l, r);
  const std::uint64_t before = e.note_count(), refused = e.refused();
  for (std::uint8_t n = 21; n <= 108; ++n) e.event(0, midi::NoteOn{n, 90});
  for (std::size_t i = 0; i < ss::kQueuedEvents; ++i) e.event(1, midi::NoteOff{static_cast<std::uint8_t>(21 + i % 88)});
  e.event(2, midi::Sostenuto{127});
  e.process(l, r);
  EXPECT_EQ(e.note_count() - before, 88u);
  EXPECT_EQ(e.refused(), refused);
  EXPECT_TRUE(e.dampers().sostenuto_down);
}

}  // namespace
