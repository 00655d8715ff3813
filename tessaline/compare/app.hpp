#pragma once
// The compare screen's state and every key and mouse action on it. The screen's thread owns the
// App; it shares with the sound thread only the clip engine's cells, and hands new engines over
// through the sound output.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.hpp"
#include "tessaline/clips/clip_engine.hpp"
#include "tessaline/compare/draw.hpp"
#include "tessaline/compare/load.hpp"
#include "tessaline/compare/sets.hpp"

namespace tessaline::compare {

// What the screen needs of the running sound output.
class SoundOut {
 public:
  virtual ~SoundOut() = default;
  // Frames rendered but not yet heard. Any thread, no allocation.
  virtual std::uint64_t backlog() const = 0;
  // Plays `engine` in place of the current one. Screen thread.
  virtual void replace(std::unique_ptr<tessaline_core::stream::Engine> engine) = 0;
  // Frees the engines the sound thread has finished with. Screen thread.
  virtual void tidy() {}
};

// A running MIDI follower; dropping it stops its thread and silences its port.
class Follower {
 public:
  virtual ~Follower() = default;
};

// Where a follower reads the heard position: the piece's cells and sizes, the output's backlog,
// the rate, and the index of the "MIDI out" version.
struct FollowSource {
  std::shared_ptr<tessaline::clips::ClipCells> cells;
  std::uint64_t length = 0;
  std::uint64_t gap = 0;
  std::function<std::uint64_t()> backlog;
  double rate = 0.0;
  std::uint64_t version = 0;
};

struct StartedFollower {
  std::unique_ptr<Follower> follower;
  std::string port;  // the full name of the port it sends to
};

// Reads the MIDI file, opens the port matching the text, starts following; or the reason.
using StartFollower = std::function<std::expected<StartedFollower, std::string>(
    const std::filesystem::path& midi, const std::string& port, FollowSource source)>;

// `position` less the backlog, wrapped into the loop (a negative difference from its end).
std::uint64_t wrapped_position(std::uint64_t position, std::uint64_t backlog, std::uint64_t length, std::uint64_t gap);
// The heard position: the wrapped position, at most `length`.
std::uint64_t heard_position(std::uint64_t position, std::uint64_t backlog, std::uint64_t length, std::uint64_t gap);
// The song position a follower plays at, in seconds: none unless the "MIDI out" version is
// selected, not paused, and the heard position lies before the gap. The follower's thread; no
// allocation.
std::optional<double> follow_position(const FollowSource& source);

struct App {
  std::optional<std::size_t> pending;
  std::unique_ptr<SoundOut> sound;
  std::string description;
  std::vector<Set> sets;
  std::vector<Overview> overviews;
  std::vector<double> offsets_db;
  std::string message;
  std::optional<std::string> port;  // the --midi-out text; none with --no-midi
  StartFollower start_follower;     // empty when this build has no MIDI output
  std::optional<StartedFollower> follower;
  tessaline::clips::ClipControl control;
  std::size_t piece = 0;
  std::size_t selected = 0;
  double playback_rate = 48000.0;
  std::optional<Rect> timeline;
  bool matched = true;
  bool dragging = false;
  std::vector<Area> areas;
  bool quit = false;

  // Screen thread, every method.
  void select(std::size_t index);
  std::uint64_t position() const;
  std::uint64_t jump(double seconds);
  void mark();
  void start_midi();
  void key(const platform::KeyPress& key);
  void mouse(const platform::Mouse& m);
  // Loads the pending piece, if any, and plays it in place of the current one.
  void load_pending();
  // Draws the screen for `width` cells, keeping where the areas and the timeline now lie.
  Drawing draw(std::uint16_t width);

 private:
  std::size_t versions() const { return piece < sets.size() ? sets[piece].versions.size() : 0; }
  void seek_column(std::uint16_t column);
  void origin_and_seek(std::uint64_t frame);
};

}  // namespace tessaline::compare
