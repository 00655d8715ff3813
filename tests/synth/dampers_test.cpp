// The keys and pedals as the piano engine follows them.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline-core/stream/dampers.hpp"

namespace {

namespace midi = tessaline_core::midi;
using tessaline_core::stream::Dampers;

TEST(Dampers, KeyCountsPedalsAndTheSostenutoCatch) {
  Dampers d;
  // Keys are counted from note 21, so note 61 is index 40, 62 is 41 and 70 is 49.
  d.apply(midi::NoteOn{61, 90});
  d.apply(midi::NoteOn{61, 90});
  d.apply(midi::NoteOff{61});
  EXPECT_EQ(d.held[40], 1u);  // two downs, one up: still held
  d.apply(midi::NoteOff{61});
  d.apply(midi::NoteOff{61});
  EXPECT_EQ(d.held[40], 0u);  // an unmatched up stays at 0

  d.apply(midi::NoteOn{61, 90});
  d.apply(midi::NoteOn{62, 90});
  // The catch takes the keys down at this moment: both are released next, their counts fall to 0,
  // and the catch alone keeps damp(40) at 0.0.
  d.apply(midi::Sostenuto{100});
  d.apply(midi::NoteOff{61});
  d.apply(midi::NoteOff{62});
  EXPECT_TRUE(d.sostenuto[40] && d.sostenuto[41]);
  EXPECT_EQ(d.damp(40), 0.0);
  d.apply(midi::NoteOn{70, 90});
  d.apply(midi::Sostenuto{127});  // pressed again while down: catches nothing new
  EXPECT_FALSE(d.sostenuto[49]);
  d.apply(midi::Sostenuto{10});
  EXPECT_FALSE(d.sostenuto[40] || d.sostenuto[41]);
  EXPECT_EQ(d.damp(40), 1.0);

  // A value above 127 is clamped; unclamped, the exponent 1 - s/127 would go negative and the
  // damping would drop below 0.
  d.apply(midi::Sustain{200});
  EXPECT_EQ(d.sustain, 127);
  EXPECT_EQ(d.damp(40), 0.0);
  d.apply(midi::Soft{63});
  EXPECT_FALSE(d.soft);
  d.apply(midi::Soft{64});
  EXPECT_TRUE(d.soft);
}

TEST(Dampers, PedalDampingFallsSteeplyAsThePedalGoesDown) {
  // (1000^(1 - s/127) - 1) / 999 at a few positions.
  const struct {
    std::uint8_t s;
    double want;
  } rows[] = {{0, 1.0}, {8, 0.647}, {32, 0.175}, {64, 0.0298}, {96, 0.0044}, {127, 0.0}};
  // A new Dampers for each row. For s = 64, 1000^(63/127) is about 30.8, and (30.8 - 1) / 999
  // gives 0.0298.
  for (const auto& r : rows) {
    Dampers d;
    d.apply(midi::Sustain{r.s});
    EXPECT_NEAR(d.damp(0), r.want, 0.0006) << int(r.s);
  }
}

TEST(Dampers, NotesOutsideTheKeyboardChangeNothing) {
  Dampers d;
  for (std::uint8_t n : {0, 20, 109, 127, 255}) {
    d.apply(midi::NoteOn{n, 100});
    d.apply(midi::NoteOff{n});
  }
  // A press left without its release, so that a count written for note 109 could not be cancelled
  // before the check.
  d.apply(midi::NoteOn{109, 100});
  for (auto h : d.held) EXPECT_EQ(h, 0u);
}

}  // namespace
