#pragma once
// The audio take recorder inside the renderer: armed by the record command, it starts a take at
// the first note with the second of mix before it, sends the mix (before the master gain) and
// the events, and ends the take when the sound has died, a limit after the last event has
// passed, an hour is reached, or a few seconds after recording is switched off. It also keeps
// the per-channel sounding notes and pedal values that the renderer uses.
//
// Sound thread only. Storage (the one-second pre-roll, the block pool) is taken at construction:
// nothing is allocated or freed per block; with no free block the audio is lost and counted.
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

class Recorder {
 public:
  Recorder(double rate, std::shared_ptr<Stats> stats, std::shared_ptr<TakeChannel> takes);

  void command(const Record& r) noexcept;
  // A dispatched event: `time` its frame, `block_start` the frame of its block.
  void on_event(std::uint64_t time, std::uint64_t block_start, std::uint8_t channel,
                const tessaline_core::midi::EventKind& kind) noexcept;
  // The block's mix before the master gain.
  void on_block(std::span<const float> left, std::span<const float> right, std::uint64_t block_start) noexcept;
  // All notes off: no note sounds, no pedal is down.
  void clear() noexcept;

  std::array<std::bitset<128>, 16> sounding{};
  std::array<std::array<std::uint8_t, 3>, 16> pedals{};

 private:
  std::uint8_t state() const noexcept { return stats_->record.load(std::memory_order_relaxed); }
  // Release: the owner that reads the state off finds the end of the take in the ring.
  void set_state(std::uint8_t s) noexcept { stats_->record.store(s, std::memory_order_release); }
  void start_take(std::uint64_t block_start) noexcept;
  void send(const Rec& r) noexcept;
  void end(std::uint64_t trim) noexcept;
  bool any_sounding() const noexcept;

  double rate_;
  std::uint64_t second_;  // frames in one second (rate truncated)
  std::shared_ptr<Stats> stats_;
  std::shared_ptr<TakeChannel> takes_;
  std::vector<float> preroll_;  // circular, interleaved, 2 x second_ samples
  std::size_t preroll_start_ = 0;
  std::size_t preroll_size_ = 0;
  bool limited_ = false;
  std::uint64_t limit_ = 0;
  bool tail_ = false;
  std::uint64_t tail_left_ = 0;
  std::int64_t origin_ = 0;  // signed: a take that starts in the first second begins before frame 0
  std::uint64_t length_ = 0;
  std::uint64_t quiet_ = 0;
  std::uint64_t since_note_ = 0;
};

}  // namespace tessaline::player
