#pragma once
// A MIDI file read for the file transport: the reading, the loudness outline the window draws,
// and the channels it uses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/midi/performance.hpp"

namespace tessaline::live {

inline constexpr std::size_t kOutlineBins = 600;
using Outline = std::array<float, kOutlineBins>;

// A MIDI file read as a regular file of at most 64 MiB, opened without blocking (a FIFO chosen
// in the file box would hang the window), and parsed. The error is the system's or the parser's
// text. Allocates.
std::expected<tessaline_core::midi::Performance, std::string> read_midi_file(const std::filesystem::path& path);

// Each note's weight (the square of its velocity) over the bins from its start to its end, a
// note held by the sustain pedal lasting until the pedal goes up; `length` at least 0.001 s.
Outline file_outline(std::span<const tessaline_core::midi::Event> events, double length);

// The MIDI channels the events use: bit c for channel c.
std::uint32_t file_channels(std::span<const tessaline_core::midi::Event> events);

}  // namespace tessaline::live
