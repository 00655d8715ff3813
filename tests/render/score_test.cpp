// A performance read into notes and damper and pedal timelines: held counts, the three pedals,
// and keys the piano lacks.
#include <gtest/gtest.h>

#include <vector>

#include "tessaline-core/render/score.hpp"

namespace {

namespace midi = tessaline_core::midi;
using tessaline_core::render::score_of;

// Damper timelines are indexed from 0 at MIDI 21, the lowest key, so MIDI 60 is index 39.
constexpr std::size_t kC4 = 60 - 21;  // key index of MIDI 60

midi::Event at(double t, midi::EventKind k) { return {.kind = k, .time = t, .channel = 0}; }

// Flattens the changes to plain pairs, keeping their order, so a whole timeline compares against a
// literal list in one check.
std::vector<std::pair<double, bool>> changes(const std::vector<tessaline_core::render::DamperChange>& v) {
  std::vector<std::pair<double, bool>> out;
  for (const auto& c : v) out.emplace_back(c.time, c.damped);
  return out;
}

TEST(Score, NotesAndTheirKeysDampers) {
  // The hold count of key 60 runs 1 at 0.5, 2 at 0.8, 1 at 1.0 and 0 at 1.5. Only the steps
  // between 0 and 1 move the damper, and a release at 0 must not take the count below it.
  const auto s = score_of(std::vector<midi::Event>{
      at(0.0, midi::NoteOff{60}),  // not held: stays at 0
      at(0.5, midi::NoteOn{60, 90}), at(0.7, midi::Soft{100}), at(0.8, midi::NoteOn{60, 70}),
      at(1.0, midi::NoteOff{60}), at(1.5, midi::NoteOff{60}), at(2.0, midi::Controller{1, 5})});
  ASSERT_EQ(s.notes.size(), 2u);
  EXPECT_EQ(s.notes[0].key, 60);
  EXPECT_EQ(s.notes[0].velocity, 90);
  // The soft pedal is read at the moment of the strike: it went down at 0.7, after the first note
  // and before the second.
  EXPECT_FALSE(s.notes[0].soft);
  EXPECT_TRUE(s.notes[1].soft);
  // Two holds: undamped until the second release.
  EXPECT_EQ(changes(s.dampers[kC4]), (std::vector<std::pair<double, bool>>{{0.5, false}, {1.5, true}}));
  // The last event is a controller that makes no note, yet its time still sets the end.
  EXPECT_EQ(s.end, 2.0);
}

// Values of 64 and up mean down. 100 presses, 127 and 64 change nothing, and 63 lifts, so six
// events leave two pedal changes.
TEST(Score, SustainChangesOnlyAcross64) {
  const auto s = score_of(std::vector<midi::Event>{at(0.0, midi::NoteOn{60, 90}), at(0.1, midi::Sustain{100}),
                                                   at(0.2, midi::Sustain{127}), at(0.3, midi::NoteOff{60}),
                                                   at(0.4, midi::Sustain{64}), at(0.5, midi::Sustain{63})});
  ASSERT_EQ(s.pedal.size(), 2u);
  EXPECT_EQ(s.pedal[0].time, 0.1);
  EXPECT_TRUE(s.pedal[0].down);
  EXPECT_EQ(s.pedal[1].time, 0.5);
  EXPECT_FALSE(s.pedal[1].down);
  // Every key is freed while the pedal is down; C4 is held, so its damper falls at the lift.
  EXPECT_EQ(changes(s.dampers[kC4]), (std::vector<std::pair<double, bool>>{{0.0, false}, {0.5, true}}));
  // Key index 0 is never struck, so its damper follows the pedal alone.
  EXPECT_EQ(changes(s.dampers[0]), (std::vector<std::pair<double, bool>>{{0.1, false}, {0.5, true}}));
}

// Key 60 is down at the press at 0.1, so its release at 0.3 waits for the lift at 0.9. Key 62 is
// struck after the press and is damped on its own release at 0.4. Key 64 is down at 0.5, but the
// pedal has not been up in between, so it is not caught either.
TEST(Score, SostenutoHoldsOnlyTheKeysDownWhenItWentDown) {
  const auto s = score_of(std::vector<midi::Event>{
      at(0.0, midi::NoteOn{60, 90}), at(0.1, midi::Sostenuto{127}), at(0.2, midi::NoteOn{62, 90}),
      at(0.3, midi::NoteOff{60}), at(0.4, midi::NoteOff{62}), at(0.45, midi::NoteOn{64, 90}),
      at(0.5, midi::Sostenuto{100}),  // a second press catches nothing new
      at(0.6, midi::NoteOff{64}), at(0.9, midi::Sostenuto{0})});
  EXPECT_EQ(changes(s.dampers[kC4]), (std::vector<std::pair<double, bool>>{{0.0, false}, {0.9, true}}));
  EXPECT_EQ(changes(s.dampers[kC4 + 2]), (std::vector<std::pair<double, bool>>{{0.2, false}, {0.4, true}}));
  EXPECT_EQ(changes(s.dampers[kC4 + 4]), (std::vector<std::pair<double, bool>>{{0.45, false}, {0.6, true}}));
}

// Keys 20 and 109 lie one step outside the range 21 to 108, whose two ends are both kept.
TEST(Score, KeysThePianoLacksArePassedOver) {
  const auto s = score_of(std::vector<midi::Event>{at(0.0, midi::NoteOn{20, 90}), at(0.1, midi::NoteOn{109, 90}),
                                                   at(0.2, midi::NoteOn{21, 90}), at(0.3, midi::NoteOn{108, 90}),
                                                   at(0.4, midi::NoteOff{109})});
  ASSERT_EQ(s.notes.size(), 2u);
  EXPECT_EQ(s.notes[0].key, 21);
  EXPECT_EQ(s.notes[1].key, 108);
  // The release of the missing key 109 makes no note or damper change but still moves the end.
  EXPECT_EQ(s.end, 0.4);
}

}  // namespace
