/*
 * Checks that a performance's note count is zero when empty and otherwise counts note-ons alone,
 * whatever their channel, velocity or time.
 */
#include "tessaline-core/midi/performance.hpp"
#include "tests/midi/print.hpp"

#include <gtest/gtest.h>

namespace mid = tessaline_core::midi;

TEST(Performance, NoteCountCountsOnlyNoteOns) {
  mid::Performance p;
  EXPECT_EQ(p.note_count(), 0u);
  p.events = {{mid::NoteOn{60, 100}, 0.0, 0}, {mid::NoteOff{60}, 0.5, 0}, {mid::Sustain{127}, 0.5, 1},
              {mid::NoteOn{62, 1}, 1.0, 3},  {mid::Level{-6.0f}, 1.0, 3}, {mid::NoteOn{64, 127}, 2.0, 15}};
  EXPECT_EQ(p.note_count(), 3u);
}
