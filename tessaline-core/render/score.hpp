#pragma once
// A performance read for the exact render: its notes in event order, each key's damper timeline
// and the sustain pedal's. Pure; any thread.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/model/keys.hpp"
#include "tessaline-core/render/segments.hpp"

namespace tessaline_core::render {

struct Note {
  double time = 0.0;  // onset, s
  std::uint8_t key = 0;  // MIDI note, 21 to 108
  std::uint8_t velocity = 0;
  bool soft = false;  // the soft pedal was down at the onset
};

struct Score {
  std::vector<Note> notes;
  // Per key index, every change of its damper; every key starts damped.
  std::array<std::vector<DamperChange>, model::kKeys> dampers;
  std::vector<sympathetic::PedalChange> pedal;
  double end = 0.0;  // the last event's time, 0 without events
};

// Note events for keys outside 21 to 108 are passed over.
Score score_of(std::span<const midi::Event> events);

}  // namespace tessaline_core::render
