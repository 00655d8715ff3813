#pragma once
// Building Standard MIDI Files byte by byte, for tests that need exact or broken files.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

inline Bytes chunk(std::string_view id, const Bytes& body) {
  Bytes out(id.begin(), id.end());
  append(out, be32(static_cast<std::uint32_t>(body.size())));
  append(out, body);
  return out;
}

inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return chunk("MThd", {static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                        static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                        static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

// A whole file: the header (format 1 unless told) and one track chunk per body, as given (no end
// of track is added).
inline Bytes smf(std::uint16_t division, std::initializer_list<Bytes> tracks, std::uint16_t format = 1) {
  Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
  for (const Bytes& t : tracks) append(out, chunk("MTrk", t));
  return out;
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

}  // namespace midi_test
