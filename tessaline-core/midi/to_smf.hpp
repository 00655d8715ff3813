#pragma once
// Writing a recorded take as a Standard MIDI File.
#include "tessaline-core/midi/event.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tessaline_core::midi {

// Format 0, one track, 480 ticks per quarter note at 120 beats per minute (960 ticks a second),
// events in time order (a stable sort; equal times keep the take's order), running status.
// Times are rounded to the nearest tick and never run backwards; `Level` events are not written.
// A gap longer than the largest delta time a file can hold is bridged with empty text events, so
// every event keeps its time. Never fails. Any thread; allocates.
std::vector<std::uint8_t> to_smf(std::span<const TakeEvent> take);

}  // namespace tessaline_core::midi
