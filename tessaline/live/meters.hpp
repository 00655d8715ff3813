#pragma once
// The level meters of the status line: each channel's level as shown (falling back from its
// last peak), the peak held beside it, the limiter's reduction, and the dropout count the
// status line's counter is set back to.
//
// Thread: the window's. The sound thread's peaks reach it through the tick, which takes them
// from the player's counters once a frame.
#include <array>
#include <chrono>
#include <cstdint>

namespace tessaline::live {

using Instant = std::chrono::steady_clock::time_point;

class Meters {
 public:
  // What the sound thread measured since the last frame: each channel's peak (linear) and the
  // limiter's largest reduction (dB).
  struct Reading {
    float left = 0.0f;
    float right = 0.0f;
    float reduction = 0.0f;
  };

  explicit Meters(Instant now) : peak_at_(now) {}

  // One frame's reading at `now`: the shown levels fall by 0.85 a frame and the reduction by 0.9
  // unless the reading is higher (a shown value that is no number takes the reading); a held
  // peak stays 1.5 s, then gives way to the current level.
  void take(const Reading& reading, Instant now);
  // The dropouts counter of the status line set back to 0 when `dropouts` had happened since
  // start.
  void reset_dropouts(std::uint64_t dropouts) { dropouts_at_reset_ = dropouts; }

  // Left and right, linear.
  const std::array<float, 2>& levels() const { return levels_; }
  const std::array<float, 2>& peaks() const { return peaks_; }
  float limiting() const { return limiting_; }  // dB
  // The dropouts since start when the counter was last set back to 0 (0: never).
  std::uint64_t dropouts_at_reset() const { return dropouts_at_reset_; }

 private:
  std::array<float, 2> levels_{};
  std::array<float, 2> peaks_{};
  Instant peak_at_;
  float limiting_ = 0.0f;
  std::uint64_t dropouts_at_reset_ = 0;
};

}  // namespace tessaline::live
