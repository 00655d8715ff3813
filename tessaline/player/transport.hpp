#pragma once
// A song played into the player on a thread of its own, and where it is: for the window's
// position, seeking and stopping. The handle's cells are atomics shared with the thread; copies
// of the handle are views of the same song, which may outlive the thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wake_word.hpp"
#include "tessaline-core/midi/event.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/feed_ahead.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

class Player;

class Transport {
 public:
  static constexpr std::uint64_t kNone = UINT64_MAX;

  // Starts the song (events in time order, `length` seconds) at the play position plus the lead.
  // Its events go to the sound thread ahead of their time, stamped with their frame, within
  // `ahead`'s bounds.
  static Transport play(const Player& player, std::vector<tessaline_core::midi::Event> song, double length,
                        FeedAhead ahead = {});
  // The same from its parts (tests): `stats` gives the frames the sound thread has rendered.
  static Transport play(std::shared_ptr<EventChannel> events, std::shared_ptr<CommandChannel> commands,
                        std::shared_ptr<PlayClock> clock, std::shared_ptr<Stats> stats,
                        std::shared_ptr<TouchMap> touch, std::uint64_t lead,
                        std::vector<tessaline_core::midi::Event> song, double length, FeedAhead ahead = {});
  // A song opened but not played: held at its beginning, with no thread; it reads as stopped
  // (done) at 0 s, and a seek does not move it.
  static Transport held(std::shared_ptr<PlayClock> clock, double length);

  // Seconds into the song: frozen after stop, the pending seek while one waits, else the play
  // position since the start (never before the last seek, never past the length). Any thread.
  double position() const noexcept;
  // Jumps to `seconds` (kept within 0 and the length): what sounds and what was handed over
  // ahead is dropped. Any thread.
  void seek(double seconds) noexcept;
  // Freezes the position (the first stop's stays) and ends the thread. Any thread.
  void stop() noexcept;
  bool done() const noexcept { return cells_->done.load(std::memory_order_acquire); }
  void set_audible(bool on) noexcept { cells_->audible.store(on, std::memory_order_release); }
  std::uint64_t start_frame() const noexcept { return static_cast<std::uint64_t>(cells_->start.load()); }

 private:
  struct Feeder;
  struct Cells {
    std::atomic<std::int64_t> start{0};  // signed: a seek can put time 0 before the clock's start
    std::atomic<std::uint64_t> seek_to{kNone};
    std::atomic<std::uint64_t> seeked{0};
    std::atomic<bool> audible{true};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> stopped_at{kNone};
    platform::WakeWord wake;  // bumped by a seek and a stop, which the thread sleeps for
    std::shared_ptr<PlayClock> clock;
    double length = 0.0;
  };
  std::shared_ptr<Cells> cells_;
};

}  // namespace tessaline::player
