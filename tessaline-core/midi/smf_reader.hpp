#pragma once
// The structure of a Standard MIDI File: header, division and every event of every track with its
// absolute tick. Meaning (keys, controllers, seconds) is the performance reader's business.
//
// The reader trusts no length in the file: every chunk, event and variable-length quantity is
// checked against the bytes that are really there before it is used, and nothing is reserved from
// a stated count, so memory stays proportional to the file's size.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tessaline_core::midi {

struct SmfEvent {
  enum class Type : std::uint8_t {
    Channel,  // status, data1, data2 (data2 is 0 for one-data-byte messages)
    Tempo,    // tempo in microseconds per quarter note (a tempo event shorter than 3 bytes is Other)
    Other,    // any other meta event, system exclusive or escape
  };
  std::uint64_t tick = 0;
  Type type = Type::Other;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint32_t tempo = 0;
};

struct SmfFile {
  std::uint16_t format = 0;
  // Ticks per quarter note (1 to 32767) when smpte_fps is 0; otherwise the frame rate code
  // (24, 25, 29 for 29.97 drop-frame, 30) and ticks_per_frame (1 to 255).
  std::uint16_t ticks_per_quarter = 0;
  std::uint8_t smpte_fps = 0;
  std::uint8_t ticks_per_frame = 0;
  // All tracks' events, tracks in file order, each track's events in its own order;
  // track_ends[i] is one past the last event of track i.
  std::vector<SmfEvent> events;
  std::vector<std::size_t> track_ends;
};

// Reads the header and the declared number of track chunks; chunks of other types are skipped,
// and whatever follows the last declared track is ignored. Running status is honoured across meta
// and system exclusive events too, as many writers rely on it. The error is the reason alone, in
// lower case, without any prefix.
std::expected<SmfFile, std::string> read_smf(std::span<const std::uint8_t> bytes);

}  // namespace tessaline_core::midi
