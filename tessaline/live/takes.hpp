#pragma once
// The two kinds of take: the keyboard take put together from the events played, and the audio
// take written as a FLAC file with its MIDI file beside it (any thread but the sound thread: they
// allocate, and saving writes files and takes long); and the takes the App keeps.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// The takes the App keeps: the audio take collected from the recorder's messages, the keyboard
// take kept and its playing, whether it plays round and round, and the screen key held with the
// keys it let go on the instrument. The window's thread; the loop flag is shared with the thread
// that plays the take.
class Takes {
 public:
  // The audio take
  // A take begun, with room for the longest one at `rate`; a take under way is dropped.
  void begin_audio(double rate);
  // Frames (interleaved) and an event played, added to the take under way; none: nothing.
  void add_audio(std::span<const float> interleaved);
  void add_event(const player::TimedEvent& event);
  // The take collected, taken away; none while none is under way.
  std::optional<Take> end_audio();
  bool collecting_audio() const { return audio_.has_value(); }

  // The keyboard take
  // The take Play plays, or null before the first one.
  const std::shared_ptr<const player::KeyTakeSong>& kept() const { return kept_; }
  void keep(player::KeyTakeSong take);
  // The kept take played with `links` to the player (its take and loop flag are the kept ones);
  // a take playing stops first. Nothing while none is kept.
  void play(player::TakeLinks links);
  void stop_playing() { playing_.reset(); }
  // The take playing forgotten once it has played to its end.
  void forget_played_out();
  bool playing() const { return playing_.has_value(); }
  // Plays round and round, read by the take playing at the end of each pass.
  bool loops() const { return loops_->load(); }
  void set_loops(bool on) { loops_->store(on); }

  // The screen keyboard
  // The screen key held, or none.
  std::optional<std::uint8_t> screen_key() const { return screen_key_; }
  // `key` held from now (none: let go), on a port outside the instrument.
  void hold_screen_key(std::optional<std::uint8_t> key) { screen_key_ = key; }
  // `key` struck on the instrument and held; a release of it before no longer unlights it.
  void strike_screen_key(std::uint8_t key);
  // The held key let go on the instrument at `frame`, which the player still sounds until it
  // reaches that frame.
  void let_go_screen_key(std::uint64_t frame);
  // The keys let go on the instrument, with the frame of each release: (key, frame).
  std::span<const std::pair<std::uint8_t, std::uint64_t>> released_screen_keys() const { return released_; }
  // Forgets the releases at or before `frame`, which the player has reached.
  void forget_releases_heard(std::uint64_t frame);

 private:
  std::optional<Take> audio_;
  std::shared_ptr<const player::KeyTakeSong> kept_;
  std::optional<player::Playing> playing_;
  std::shared_ptr<std::atomic<bool>> loops_ = std::make_shared<std::atomic<bool>>(true);
  std::optional<std::uint8_t> screen_key_;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> released_;
};

}  // namespace tessaline::live
