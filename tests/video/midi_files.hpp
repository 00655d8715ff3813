/*
 * Builds a whole MIDI file as a string, so tests need no stored songs. smf() takes events at
 * absolute ticks, turns them into the delta times the format wants and ends each track itself;
 * on(), off() and tempo() supply the event bytes.
 */
#pragma once
// Small Standard MIDI Files written in the tests: tracks of (tick, bytes) events.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace video_test {

using Track = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;

inline std::string smf(const std::vector<Track>& tracks, std::uint16_t division = 480) {
  std::string out = "MThd";
  const auto be = [&out](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  be(6, 4);
  be(tracks.size() > 1 ? 1 : 0, 2);
  be(static_cast<std::uint32_t>(tracks.size()), 2);
  be(division, 2);
  for (const Track& t : tracks) {
    std::string body;
    std::uint32_t now = 0;
    for (const auto& [tick, bytes] : t) {
      // Ticks within a track must not go down, or this unsigned difference wraps.
      std::uint32_t d = tick - now;
      now = tick;
      // Seven bits to a byte, the last without the high bit: 240 becomes 0x81 0x70.
      std::string v(1, static_cast<char>(d & 0x7F));
      while (d >>= 7) v.insert(v.begin(), static_cast<char>(0x80 | (d & 0x7F)));
      body += v;
      body.append(bytes.begin(), bytes.end());
    }
    // The length is given because the text starts with a zero byte and would otherwise end up
    // empty.
    body += std::string("\x00\xFF\x2F\x00", 4);
    out += "MTrk";
    be(static_cast<std::uint32_t>(body.size()), 4);
    out += body;
  }
  return out;
}

inline std::vector<std::uint8_t> on(std::uint8_t key, std::uint8_t vel = 100, std::uint8_t ch = 0) {
  return {static_cast<std::uint8_t>(0x90 | ch), key, vel};
}
inline std::vector<std::uint8_t> off(std::uint8_t key, std::uint8_t ch = 0) {
  return {static_cast<std::uint8_t>(0x80 | ch), key, 0};
}
// Microseconds per quarter note.
inline std::vector<std::uint8_t> tempo(std::uint32_t us) {
  return {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
          static_cast<std::uint8_t>(us)};
}

}  // namespace video_test
