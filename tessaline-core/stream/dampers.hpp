#pragma once
// The piano engine's view of keys and pedals: which keys are held, which the sostenuto pedal has
// caught, where the sustain pedal stands and whether the soft pedal is down. Every event passes
// here first. Belongs to the engine's render thread; no allocation.
#include <array>
#include <cstddef>
#include <cstdint>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/model/keys.hpp"

namespace tessaline_core::stream {

// How far the sustain pedal leaves the dampers on, from its position 0..127: 1 up, 0 fully down.
double pedal_damping(std::uint8_t sustain) noexcept;

struct Dampers {
  std::array<bool, model::kKeys> sostenuto{};
  std::array<std::uint32_t, model::kKeys> held{};
  bool sostenuto_down = false;
  bool soft = false;
  std::uint8_t sustain = 0;

  // Key events of notes outside the 88 keys (live input may send them) change nothing.
  void apply(const midi::EventKind& event) noexcept;

  // Damper engagement of key index k (0..87): 0 while the key is held or caught, else the pedal's.
  double damp(std::size_t key) const noexcept;
  bool free(std::size_t key) const noexcept { return held[key] == 0 && !sostenuto[key]; }
};

}  // namespace tessaline_core::stream
