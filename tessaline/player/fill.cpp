/*
 * Counts in frames while the ring and the tap count single floats, hence the factors of two. Real
 * frames come first in the buffer and silence after them; the tap then copies the finished buffer,
 * silence included, while the clock moves on by the real frames alone. Player::start reads the
 * callback statistics kept here to choose its lead.
 */
#include "tessaline/player/fill.hpp"

#include <algorithm>
#include <array>

#include "platform/thread_priority.hpp"
#include "tessaline-core/stream/engine.hpp"

namespace tessaline::player {

// step_ takes the gain from 0 to 1 in 5 ms: at 48000 Hz it is 1/240, so a full fade lasts 240
// frames.
Fill::Fill(std::shared_ptr<SampleRing> ring, std::shared_ptr<Stats> stats, std::shared_ptr<PlayClock> clock,
           std::shared_ptr<BlockCall> call, std::shared_ptr<SampleRing> tap, double rate)
    : ring_(std::move(ring)),
      stats_(std::move(stats)),
      clock_(std::move(clock)),
      call_(std::move(call)),
      tap_(std::move(tap)),
      step_(static_cast<float>(1.0 / (0.005 * rate))) {}

void Fill::operator()(std::span<float> buffer, std::size_t channels) noexcept {
  // The output's thread is a real-time thread too, the highest of ours (or a real-time server's
  // own, left at its priority): its first call sets that, then runs the start hook there.
  if (!hooked_) {
    hooked_ = true;
    platform::raise_device_thread();
    tessaline_core::stream::run_sound_thread_start();
  }
  channels = std::max<std::size_t>(channels, 1);
  const std::size_t frames = buffer.size() / channels;
  Stats& stats = *stats_;
  // fetch_add answers the old count, so buffer sizes are recorded from the third call on.
  if (stats.callbacks.fetch_add(1, std::memory_order_relaxed) >= 2) raise_to(stats.callback_frames, frames);
  const float target = stats.mute.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
  const std::size_t served = std::min(frames, ring_->readable() / 2);

  // Through a small stack buffer: the ring hands out copies, never views.
  std::array<float, 512> pairs;
  std::size_t k = 0;
  while (k < served) {
    const std::size_t chunk = std::min(served - k, pairs.size() / 2);
    ring_->read(std::span(pairs).first(2 * chunk));
    for (std::size_t i = 0; i < chunk; ++i, ++k) {
      if (gain_ != target) gain_ = gain_ < target ? std::min(gain_ + step_, target) : std::max(gain_ - step_, target);
      const float l = pairs[2 * i] * gain_;
      const float r = pairs[2 * i + 1] * gain_;
      float* frame = buffer.data() + channels * k;
      if (channels == 1) {
        frame[0] = 0.5f * (l + r);
      } else {
        frame[0] = l;
        frame[1] = r;
        std::fill(frame + 2, frame + channels, 0.0f);
      }
    }
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(channels * served), buffer.end(), 0.0f);

  const std::uint64_t before = stats.asked.fetch_add(frames, std::memory_order_relaxed);
  if (served < frames && stats.started.load(std::memory_order_relaxed)) {
    stats.underruns.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lock(stats.underrun_lock, std::try_to_lock);
    // Staying below the capacity keeps push_back from allocating on this thread. With 4800 frames
    // asked for before and 100 of 480 served, the entry is 4900, the first missing frame.
    if (lock.owns_lock() && stats.underrun_log.size() < std::min(stats.underrun_log.capacity(), Stats::kUnderrunLog)) {
      stats.underrun_log.push_back(before + served);
    }
  }
  if (tap_) {
    // Rounded down to even so that no pair is split, which would swap left and right from then on.
    const std::size_t room = tap_->free_space() & ~std::size_t{1};
    const std::size_t copies = std::min(room, 2 * frames);
    for (std::size_t j = 0; j < copies; j += 2) {
      const float* frame = buffer.data() + channels * (j / 2);
      // A mono frame goes to both sides.
      const std::array<float, 2> two{frame[0], frame[std::min<std::size_t>(1, channels - 1)]};
      tap_->write(two);
    }
  }
  call_->played(clock_->advance(served, std::chrono::steady_clock::now()));
}

}  // namespace tessaline::player
