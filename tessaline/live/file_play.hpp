#pragma once
// The open MIDI file: its loudness outline for the window, its messages for MIDI out and the
// sender playing them there, and the transport that plays it into the sound or holds it.
//
// Thread: the window's; the transport's and the sender's threads hold copies of what they use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/midi/performance.hpp"
#include "tessaline/midiout/follower.hpp"
#include "tessaline/midiout/song.hpp"
#include "tessaline/player/transport.hpp"

namespace tessaline::live {

inline constexpr std::size_t kOutlineBins = 600;
using Outline = std::array<float, kOutlineBins>;

struct FilePlay {
  std::optional<double> start_point;  // seconds; where Play starts again
  std::filesystem::path path;
  Outline outline{};
  midiout::Song messages;  // for MIDI out, in the file's order
  // The MIDI out sender playing this file, with the port's name as opened.
  std::optional<std::pair<std::unique_ptr<midiout::Sender>, std::string>> midi;
  player::Transport transport;
  double length = 0.0;  // seconds: the last event's time, 0 without any
  bool played = false;  // opened to play, not only opened: its end is told once it comes
};

// A MIDI file read as a regular file of at most 64 MiB, opened without blocking (a FIFO chosen
// in the file box would hang the window), and parsed. The error is the system's or the parser's
// text. Allocates.
std::expected<tessaline_core::midi::Performance, std::string> read_midi_file(const std::filesystem::path& path);

// Each note's weight (the square of its velocity) over the bins from its start to its end, a
// note held by the sustain pedal lasting until the pedal goes up; `length` at least 0.001 s.
Outline file_outline(std::span<const tessaline_core::midi::Event> events, double length);

// The file's transport to `seconds`, kept within 0 and the file's length (NaN gives 0).
void seek_within(FilePlay& f, double seconds);

// The MIDI channels the events use: bit c for channel c.
std::uint32_t file_channels(std::span<const tessaline_core::midi::Event> events);

}  // namespace tessaline::live
