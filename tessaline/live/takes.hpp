#pragma once
// The two kinds of take outside the App: the keyboard take put together from the events played,
// and the audio take written as a FLAC file with its MIDI file beside it. Any thread but the
// sound thread (they allocate; saving writes files and takes long).
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/key_take.hpp"
#include "tessaline/player/take_player.hpp"

namespace tessaline::live {

// An audio take as it is collected: the left and right samples in the order the recorder sent
// them, and the events played, at frames from the take's first sample.
struct Take {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<player::TimedEvent> events;

  // Room for the longest take the recorder makes (an hour and its second before) at `rate`, so
  // that the lists never move while they grow: the pages are only taken as they are filled.
  // Nothing is reserved where the system refuses that much address space.
  void reserve_longest(double rate);
  // Appends `frames` interleaved frames (left, right, left, ...).
  void append(std::span<const float> interleaved);
};

// The keyboard take of the events recorded up to `now` (frames, as the events are timed): it
// begins at the first note-on that sounds, with the pedals held before it, and lets go of every
// key and pedal still down at its end. None when no note sounded.
std::optional<player::KeyTakeSong> keyboard_take(std::span<const player::KeyEvent> events, std::uint64_t now,
                                                 double rate);

// "{} note{}, {:.1} s": the note-ons that sound and the length.
std::string take_summary(const player::KeyTakeSong& take);

// Seconds as minutes and seconds with one decimal ("2:05.0", "0:07.0"); negative is 0.
std::string mmss(double seconds);

// Writes the take, less `cut` frames at its end, into `folder` as
// "<local time>_<notes>_notes.flac" (the next free "_2", "_3", ... when that name or its ".mid"
// is taken) with its MIDI file beside it. Neither file replaces anything: the MIDI name is
// created exclusively and the finished FLAC renamed only where nothing is, so that writers
// running side by side each get names of their own. Gives the sentence to show, or the error.
std::expected<std::string, std::string> save_take(Take take, std::uint64_t cut, double rate,
                                                  const std::filesystem::path& folder,
                                                  const tessaline_core::loudness::FileLevel& level,
                                                  std::time_t when = std::time(nullptr));

}  // namespace tessaline::live
