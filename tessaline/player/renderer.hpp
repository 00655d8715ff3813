#pragma once
// The sound thread's state: the running engines (the newest gets new notes, older ones fade
// out), the events waiting for their frame, the channel state a new engine inherits, the master
// gain and the limiter, the take recorder and the statistics of the report period. One block:
// `take` (commands and events), `render` (n frames into `left`/`right`), read them, `done`.
//
// One thread at a time owns a renderer (the sound thread, or a test's or host's loop). It never
// waits on a lock, and allocates and frees nothing in steady state: the queue of scheduled
// events and the engine list have fixed capacities (excess dropped and counted in
// `Stats::dropped`), and retired engines and spent actions go to the disposal for the owner.
#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tessaline-core/loudness/limiter.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/util/disposal.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/recorder.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

struct Scheduled {
  tessaline_core::midi::EventKind event;
  std::uint64_t time = 0;
  std::uint64_t sequence = 0;
  std::uint8_t channel = 0;
};

class Renderer {
 public:
  static constexpr std::size_t kScheduledCapacity = 16384;
  static constexpr std::size_t kEngineCapacity = 32;

  struct Links {
    std::shared_ptr<EventChannel> events;
    std::shared_ptr<CommandChannel> commands;
    std::shared_ptr<Stats> stats;
    std::shared_ptr<Keys> keys;
    std::shared_ptr<TakeChannel> takes;
    std::shared_ptr<tessaline_core::util::Disposal> disposal;
  };

  // Allocates everything the renderer will use. Closes both channels when dropped.
  Renderer(std::unique_ptr<tessaline_core::stream::Engine> engine, Links links, double rate, bool pieces);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Queues one event for frame `time` (an earlier time plays at the next block, counted late).
  void schedule(std::uint64_t time, std::uint8_t channel, const tessaline_core::midi::EventKind& kind) noexcept;
  // Applies every waiting command, then schedules every waiting event.
  void take() noexcept;
  // A note-on dropped before it was scheduled: counted in the report's `refused`, beside the
  // engines' own.
  void refuse() noexcept { ++accumulator_.parts.refused; }
  // Renders the next n frames (1 to 1024; exactly 1024 unless in pieces mode) into left/right.
  void render(std::size_t n) noexcept;
  // The n frames were taken: advances the position and publishes the statistics.
  void done(std::size_t n) noexcept;

  std::span<const float> left() const noexcept { return std::span(mix_left_); }
  std::span<const float> right() const noexcept { return std::span(mix_right_); }
  std::uint64_t rendered() const noexcept { return rendered_; }
  bool pieces() const noexcept { return pieces_; }
  double rate() const noexcept { return rate_; }
  Stats& stats() const noexcept { return *links_.stats; }
  // The limiter's look-ahead in frames: how late the sound comes out.
  std::size_t look_ahead() const noexcept { return limiter_.latency(); }
  std::size_t engines() const noexcept { return engines_.size(); }
  std::size_t scheduled() const noexcept { return scheduled_.size(); }
  // Sound thread: every engine, and each one that comes later, makes a note whose start is not
  // ready at once instead of starting it late (a host rendering faster than it is heard).
  void make_late_notes_at_once(bool on) noexcept;
  // The fade (end frame, length) of engine i, oldest first (tests).
  std::pair<std::uint64_t, std::uint64_t> fade(std::size_t i) const noexcept { return fades_[i]; }

 private:
  struct Fade {
    std::uint64_t end = 0, length = 0;
  };
  tessaline_core::stream::Engine& newest() noexcept { return *engines_.back(); }
  void new_engine(std::unique_ptr<tessaline_core::stream::Engine> e) noexcept;
  void panic() noexcept;
  void dispatch(const Scheduled& s, std::uint64_t start) noexcept;
  void retire(std::size_t i) noexcept;
  bool shown(std::uint8_t channel) noexcept;
  void report() noexcept;

  Links links_;
  bool late_at_once_ = false;
  Recorder recorder_;
  tessaline_core::loudness::Limiter limiter_;
  std::vector<std::unique_ptr<tessaline_core::stream::Engine>> engines_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> fades_;
  std::vector<Scheduled> scheduled_;  // a min-heap by (time, sequence)
  std::array<std::pair<std::uint8_t, float>, 16> levels_{};
  std::size_t level_count_ = 0;
  std::array<std::bitset<128>, 16> broadcast_{};
  std::vector<float> eng_left_, eng_right_, mix_left_, mix_right_;
  tessaline_core::stream::Parts block_parts_;
  Report accumulator_;
  std::chrono::steady_clock::time_point period_start_;
  std::uint64_t processing_ns_ = 0;
  std::uint64_t sequence_ = 0;
  std::uint64_t rendered_ = 0;
  std::uint64_t period_frames_ = 0;
  double rate_;
  float gain_;
  float engine_level_ = 1.0f;
  bool pieces_;
};

}  // namespace tessaline::player
