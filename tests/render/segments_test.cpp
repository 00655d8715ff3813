// The stretches of a voice under its key's dampers and under the sustain pedal.
#include <gtest/gtest.h>

#include <vector>

#include "tessaline-core/render/segments.hpp"

namespace {

using tessaline_core::render::DamperChange;
using tessaline_core::render::key_segments;
using tessaline_core::render::Segment;
using tessaline_core::sympathetic::pedal_segments;
using tessaline_core::sympathetic::PedalChange;

// Timelines are in absolute seconds, while segments count from the onset and their flag means
// damped. With the onset at 1, a release at 2.0 therefore splits the span at 1.
TEST(KeySegments, FollowTheKeysDamperWithinTheSpan) {
  struct Case {
    const char* name;
    std::vector<DamperChange> timeline;
    std::vector<Segment> want;
  };
  // Onset 1 s, span 3 s.
  const std::vector<Case> cases = {
      {"nothing changes", {}, {{0, 3, false}}},
      {"its own note-on at the onset does not count", {{1.0, false}}, {{0, 3, false}}},
      {"released", {{1.0, false}, {2.0, true}}, {{0, 1, false}, {1, 3, true}}},
      {"released and pressed again",
       {{1.0, false}, {1.5, true}, {2.5, false}},
       {{0, 0.5, false}, {0.5, 1.5, true}, {1.5, 3, false}}},
      {"changes from the span's end on are left out", {{1.0, false}, {4.0, true}, {5.0, false}}, {{0, 3, false}}},
      {"an earlier release does not count", {{0.5, true}, {1.0, false}}, {{0, 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A change at exactly onset plus span, 1 + 3 = 4, is dropped, so no segment of zero length
    // appears at the end.
    EXPECT_EQ(key_segments(c.timeline, 1.0, 3.0), c.want);
  }
}

// The flag is the pedal's state turned over: pedal down gives an undamped segment.
TEST(PedalSegments, DampedWhileThePedalIsUp) {
  struct Case {
    const char* name;
    std::vector<PedalChange> timeline;
    std::vector<Segment> want;
  };
  // Unlike a key's own damper, the state before the onset counts here. A press at 0.2 makes the
  // voice start undamped, and the lift at 2.0 becomes 1 s after the onset.
  const std::vector<Case> cases = {
      {"no pedal", {}, {{0, 3, true}}},
      {"pressed exactly at the onset counts from the start", {{1.0, true}}, {{0, 3, false}}},
      {"pressed before, lifted within", {{0.2, true}, {2.0, false}}, {{0, 1, false}, {1, 3, true}}},
      {"pressed within", {{1.5, true}}, {{0, 0.5, true}, {0.5, 3, false}}},
      {"lifted after the span", {{0.2, true}, {4.5, false}}, {{0, 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pedal_segments(c.timeline, 1.0, 3.0), c.want);
  }
}

}  // namespace
