#pragma once
// A MIDI file's events turned once into ready three-byte messages with their times, so that
// nothing is parsed while sending.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/midi/event.hpp"

namespace tessaline::midiout {

struct Entry {
  double time = 0.0;  // seconds from the start of the file
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  bool operator==(const Entry&) const = default;
};

// What stands at a moment: (status, controller or 0 for a bend, value); at most one per pedal
// and channel and one bend per channel, in the order each first occurs.
struct Chase {
  std::array<Entry, 64> items{};
  std::size_t count = 0;
  std::span<const Entry> view() const noexcept { return std::span(items).first(count); }
};

class Song {
 public:
  Song() = default;
  explicit Song(std::span<const tessaline_core::midi::Event> events, std::size_t dropped_notes = 0);
  // Reads and parses a Standard MIDI File; notes outside A0-C8 are left out and counted.
  // Errors: "{path}: {reason}" when it cannot be read, the reader's text when it is not a MIDI
  // file. Allocates.
  static std::expected<Song, std::string> load(const std::filesystem::path& path);

  std::span<const Entry> entries() const noexcept { return entries_; }
  // Notes the file holds outside A0-C8, which the reader leaves out.
  std::size_t dropped_notes() const noexcept { return dropped_notes_; }
  // The time of the last message, 0 without any.
  double last_time() const noexcept { return entries_.empty() ? 0.0 : entries_.back().time; }
  // How many entries lie strictly before `t`.
  std::size_t before(double t) const noexcept;
  // The sustain, sostenuto and soft pedals and the pitch bends in force just before `t`. No
  // allocation.
  Chase chase_at(double t) const noexcept;

 private:
  std::vector<Entry> entries_;
  std::size_t dropped_notes_ = 0;
};

}  // namespace tessaline::midiout
