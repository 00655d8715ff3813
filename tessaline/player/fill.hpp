#pragma once
// The one function every output calls to get the player's sound: takes stereo frames from the
// sample ring, applies the mute fade, spreads them over the device's channels (a mono device
// gets left and right mixed), pads a shortfall with silence and counts it, copies what it made to
// the audio tap, advances the play clock and calls the sound thread when it wants a block.
//
// Called on one thread at a time (the output's); never allocates, frees or waits.
#include <memory>
#include <span>

#include "tessaline-core/util/spsc_ring.hpp"
#include "tessaline/player/block_call.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

using SampleRing = tessaline_core::util::SpscRing<float>;

class Fill {
 public:
  Fill(std::shared_ptr<SampleRing> ring, std::shared_ptr<Stats> stats, std::shared_ptr<PlayClock> clock,
       std::shared_ptr<BlockCall> call, std::shared_ptr<SampleRing> tap, double rate);

  // Fills all of `buffer`, interleaved with `channels` (at least 1) channels.
  void operator()(std::span<float> buffer, std::size_t channels) noexcept;

 private:
  std::shared_ptr<SampleRing> ring_;
  std::shared_ptr<Stats> stats_;
  std::shared_ptr<PlayClock> clock_;
  std::shared_ptr<BlockCall> call_;
  std::shared_ptr<SampleRing> tap_;
  float gain_ = 1.0f;
  float step_;
  bool hooked_ = false;
};

}  // namespace tessaline::player
