#pragma once
// A MIDI file's performance made audible in an engine whose layers do not listen to the file's
// channels. Any thread; a plain function over the caller's data.
#include <span>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/stream/engine.hpp"

namespace tessaline::player {

// When `engine` is a layer mix and none of its layers hears any channel the events use (level
// events left out of that set), marks every event for every layer (channel bit 0x80). Otherwise,
// and for an engine without layers, the events stay as they are. Allocates nothing.
void route_file_events(std::span<tessaline_core::midi::Event> events, tessaline_core::stream::Engine& engine);

}  // namespace tessaline::player
