#pragma once
// Stretches of a voice's life during which its dampers are on or off, measured from its onset,
// and the two ways they are made: from a key's damper timeline and from the sustain pedal's.
// Pure functions; any thread.
#include <span>
#include <vector>

namespace tessaline_core::render {

// A contiguous list starts at 0, each segment where the previous ended, and ends at the span.
struct Segment {
  double start = 0.0;  // s after the onset
  double end = 0.0;
  bool damped = false;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// A change of a key's damper: on the strings (damped) or off, at a time in seconds.
struct DamperChange {
  double time = 0.0;
  bool damped = false;
};

// The note of onset `onset` lasting `span` s, under its key's damper timeline (time order). It
// starts undamped: its own note-on lies at or before the onset, where entries do not count.
std::vector<Segment> key_segments(std::span<const DamperChange> timeline, double onset, double span);

}  // namespace tessaline_core::render

namespace tessaline_core::sympathetic {

// A change of the sustain pedal, at a time in seconds.
struct PedalChange {
  double time = 0.0;
  bool down = false;
};

// The stretches from `onset` over `span` s during which the sustain pedal is up (damped) or down,
// from its timeline (time order). A change exactly at the onset counts from the start.
std::vector<render::Segment> pedal_segments(std::span<const PedalChange> timeline, double onset, double span);

}  // namespace tessaline_core::sympathetic
