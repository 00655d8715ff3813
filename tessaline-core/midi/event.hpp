#pragma once
// The timed MIDI-like events the engines take. Every type here is a small trivially copyable value:
// engines keep them in preallocated queues and copy them on the sound thread without allocating.
#include <cstdint>
#include <type_traits>
#include <variant>

namespace tessaline_core::midi {

// A key is struck: key is a MIDI note (21 to 108 from files), velocity 1 to 127.
struct NoteOn {
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  bool operator==(const NoteOn&) const = default;
};

// A key is released.
struct NoteOff {
  std::uint8_t key = 0;
  bool operator==(const NoteOff&) const = default;
};

// Sustain pedal (controller 64), 0 to 127.
struct Sustain {
  std::uint8_t value = 0;
  bool operator==(const Sustain&) const = default;
};

// Sostenuto pedal (controller 66), 0 to 127.
struct Sostenuto {
  std::uint8_t value = 0;
  bool operator==(const Sostenuto&) const = default;
};

// Soft pedal (controller 67), 0 to 127.
struct Soft {
  std::uint8_t value = 0;
  bool operator==(const Soft&) const = default;
};

// Another controller an engine may use; from files only 1, 2, 11, 76, 77 and 121.
struct Controller {
  std::uint8_t number = 0;
  std::uint8_t value = 0;
  bool operator==(const Controller&) const = default;
};

// Pitch bend, -8192 to 8191, 0 = centre.
struct PitchBend {
  std::int16_t value = 0;
  bool operator==(const PitchBend&) const = default;
};

// A level in dB for one channel (the layer mix makes it a gain of 10^(dB/20) on that channel's
// layers). Never read from nor written to a MIDI file.
struct Level {
  float db = 0.0f;
  bool operator==(const Level&) const = default;
};

// The variant's index is the event's tag (EventTag).
using EventKind = std::variant<NoteOn, NoteOff, Sustain, Sostenuto, Soft, Controller, PitchBend, Level>;

enum class EventTag : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  Sustain = 2,
  Sostenuto = 3,
  Soft = 4,
  Controller = 5,
  PitchBend = 6,
  Level = 7,
};

constexpr EventTag tag(const EventKind& kind) noexcept { return static_cast<EventTag>(kind.index()); }

// An event of a performance: its time in seconds from the start of the file and its channel
// (0 to 15).
struct Event {
  EventKind kind;
  double time = 0.0;
  std::uint8_t channel = 0;
  bool operator==(const Event&) const = default;
};

// An event of a recorded take, as the file writer takes it; takes need not be in time order.
struct TakeEvent {
  double time = 0.0;
  std::uint8_t channel = 0;
  EventKind kind;
  bool operator==(const TakeEvent&) const = default;
};

static_assert(tag(EventKind{NoteOn{}}) == EventTag::NoteOn && tag(EventKind{Level{}}) == EventTag::Level &&
              tag(EventKind{PitchBend{}}) == EventTag::PitchBend);
static_assert(std::is_trivially_copyable_v<EventKind>);
static_assert(std::is_trivially_copyable_v<Event>);
static_assert(std::is_trivially_copyable_v<TakeEvent>);

}  // namespace tessaline_core::midi
