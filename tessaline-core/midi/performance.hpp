#pragma once
// A MIDI file as the engines play it: events with times in seconds, and what was left out.
#include "tessaline-core/midi/event.hpp"

#include <cstddef>
#include <vector>

namespace tessaline_core::midi {

struct Performance {
  // In time order.
  std::vector<Event> events;
  // Channel messages that were read but are of no use to the engines (other controllers,
  // key and channel pressure, program changes).
  std::size_t ignored_events = 0;
  // Note-ons with a velocity of at least 1 outside the 88 keys 21 to 108.
  std::size_t dropped_notes = 0;

  // The number of NoteOn events.
  std::size_t note_count() const noexcept;

  bool operator==(const Performance&) const = default;
};

}  // namespace tessaline_core::midi
