#pragma once
// Reading a Standard MIDI File (formats 0, 1 and 2) into a performance.
#include "tessaline-core/midi/performance.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace tessaline_core::midi {

// The largest MIDI file the programs read: a whole symphony is a few hundred kilobytes, and a
// device given as the file (/dev/zero) is refused before it fills the memory.
inline constexpr std::size_t kFileLimit = std::size_t{64} << 20;

// With a channel, only that channel's messages stay. Fails only on bytes that do not read as a
// Standard MIDI File, with "invalid MIDI file: " and the reason; content of no use to the engines is
// skipped, and counted in `ignored_events` or `dropped_notes` where it is a channel message.
// Any thread; allocates.
std::expected<Performance, std::string> parse(std::span<const std::uint8_t> bytes,
                                              std::optional<std::uint8_t> channel = std::nullopt);

}  // namespace tessaline_core::midi
