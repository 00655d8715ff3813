#pragma once
// Reading a Standard MIDI File (formats 0, 1 and 2) into a performance.
#include "tessaline-core/midi/performance.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace tessaline_core::midi {

// With a channel, only that channel's messages stay. Fails only on bytes that do not read as a
// Standard MIDI File, with "invalid MIDI file: " and the reason; content of no use to the engines is
// skipped, and counted in `ignored_events` or `dropped_notes` where it is a channel message.
// Any thread; allocates.
std::expected<Performance, std::string> parse(std::span<const std::uint8_t> bytes,
                                              std::optional<std::uint8_t> channel = std::nullopt);

}  // namespace tessaline_core::midi
