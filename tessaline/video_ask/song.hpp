#pragma once
// What a song video needs of a Standard MIDI File: its notes in seconds, its length, whether it
// carries hands, and the title a video of it starts with. Any thread; allocates.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tessaline::video_ask {

struct Note {
  double start = 0.0;  // seconds from the start of the file
  double end = 0.0;
  std::uint8_t key = 0;
  std::uint8_t channel = 0;  // 0 to 15
  std::uint8_t velocity = 0;  // 1 to 127
  bool operator==(const Note&) const = default;
};

struct Song {
  std::vector<Note> notes;  // in the order of their note-ons
  double duration = 0.0;    // the time of the file's last event
  bool hands = false;       // a note on channel 10, 11 or 12 (zero-based)
  std::uint8_t lowest = 21, highest = 108;

  static std::expected<Song, std::string> read(std::span<const std::uint8_t> bytes);
};

// The file's stem with "_" as spaces and white space closed up.
std::string title_of(const std::filesystem::path& path);

}  // namespace tessaline::video_ask
