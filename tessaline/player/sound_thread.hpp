#pragma once
// The sound thread: renders blocks (1024 frames, or 128 in pieces mode) ahead of the output by
// the player's lead into the sample ring, and sleeps between them until the output's fill
// callback calls for the next (or, should no callback come, 50 ms).
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "tessaline/player/block_call.hpp"
#include "tessaline/player/fill.hpp"
#include "tessaline/player/renderer.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

struct SoundThreadLinks {
  std::unique_ptr<Renderer> renderer;
  std::shared_ptr<SampleRing> ring;
  std::shared_ptr<PlayClock> clock;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<BlockCall> call;
  std::shared_ptr<Stats> stats;
  std::uint64_t lead = 0;
};

// Starts the thread (joined by the caller after setting the stop flag and poking the call).
// Allocates at start only;
// the loop allocates and frees nothing.
std::thread start_sound_thread(SoundThreadLinks links);

// One pass of the loop without waiting: renders every block that is due. Answers whether one
// was. The loop's body, for tests that drive the thread's work themselves.
bool render_due(Renderer& renderer, SampleRing& ring, const PlayClock& clock, std::uint64_t ahead);

}  // namespace tessaline::player
