/*
 * Looks through the whole list before changing anything, so a file is either left alone or
 * redirected as a whole; a single audible channel is enough to leave it.
 */
#include "tessaline/player/file_events.hpp"

#include <cstdint>

#include "tessaline-core/stream/layers/layer_mix.hpp"

namespace tessaline::player {

void route_file_events(std::span<tessaline_core::midi::Event> events, tessaline_core::stream::Engine& engine) {
  using tessaline_core::midi::EventTag;
  namespace layers = tessaline_core::stream::layers;
  std::uint16_t used = 0;  // bit c: MIDI channel c carries an event that is not a level
  for (const auto& e : events) {
    if (tag(e.kind) != EventTag::Level) used = static_cast<std::uint16_t>(used | (1u << (e.channel & 0x0F)));
  }
  const layers::LayerMix* mix = engine.layers();
  if (mix == nullptr) return;
  for (std::uint8_t c = 0; c < 16; ++c) {
    if (((used >> c) & 1) && mix->hears(c)) return;
  }
  // The OR keeps the low bits: channel 3 becomes 0x83.
  for (auto& e : events) e.channel = static_cast<std::uint8_t>(e.channel | layers::kEveryChannel);
}

}  // namespace tessaline::player
