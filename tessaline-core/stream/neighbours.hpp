#pragma once
// The neighbouring modules the engines use: the MIDI event kinds, the output equaliser, the room
// and the rendering finish. Everything in stream/ reaches them through this one header, so that
// each stand-in below is replaced by the real include in one place.
//
// FIXME: stand-ins until the owning modules land; each becomes an include of the real header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tessaline-core/params/params.hpp"

namespace tessaline_core::midi {

struct NoteOn {
  std::uint8_t key;
  std::uint8_t velocity;
};
struct NoteOff {
  std::uint8_t key;
};
struct Sustain {
  std::uint8_t value;
};
struct Sostenuto {
  std::uint8_t value;
};
struct Soft {
  std::uint8_t value;
};
struct Controller {
  std::uint8_t number;
  std::uint8_t value;
};
struct PitchBend {
  std::int16_t value;
};
struct Level {
  float db;
};
using EventKind = std::variant<NoteOn, NoteOff, Sustain, Sostenuto, Soft, Controller, PitchBend, Level>;

struct Event {
  EventKind kind;
  double time;
  std::uint8_t channel;
};

}  // namespace tessaline_core::midi

namespace tessaline_core::eq {
// FIXME: stand-in; the equaliser builds none, so the engines run without one.
class Eq {
 public:
  static std::optional<Eq> make(const params::Params&, double) { return std::nullopt; }
  void process(std::span<float>, std::span<float>) noexcept {}
};
}  // namespace tessaline_core::eq

namespace tessaline_core::dsp {
// FIXME: stand-in; without the reverb module every preset reads as "no reverb".
struct ReverbSpec {
  static std::optional<ReverbSpec> from_params(const params::Params&) { return std::nullopt; }
  std::string debug() const { return {}; }
};
}  // namespace tessaline_core::dsp

namespace tessaline_core::stream::room {
// FIXME: stand-in; no room is ever built, so the engines render dry.
class Room {
 public:
  static std::optional<Room> create(const params::Params&, double, std::uint64_t) { return std::nullopt; }
  void run(std::span<float>, std::span<float>, bool) noexcept {}
  bool busy() const noexcept { return false; }
};
}  // namespace tessaline_core::stream::room
