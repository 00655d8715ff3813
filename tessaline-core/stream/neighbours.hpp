#pragma once
// The neighbouring modules the engines use: the MIDI event kinds, the output equaliser, the room
// (with the reverb settings that name it) and the rendering finish. Everything in stream/ reaches
// them through this one header, so that each stand-in below is replaced by the real include in
// one place.
//
// FIXME: stand-ins until the owning modules land; each becomes an include of the real header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/rendered.hpp"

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
