#include "tessaline/player/sound_thread.hpp"

#include <pthread.h>

#include <array>
#include <cstdio>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/ftz_guard.hpp"

namespace tessaline::player {

namespace {

std::size_t block_of(const Renderer& r) noexcept { return r.pieces() ? 128 : 1024; }

// The play position (frames delivered) from which on the next block is due and the ring has
// room for it.
std::uint64_t due_from(const Renderer& renderer, const SampleRing& ring, std::uint64_t played, std::uint64_t ahead) noexcept {
  const std::size_t block = block_of(renderer);
  const std::uint64_t end = renderer.rendered() + block;
  std::uint64_t from = end > ahead && renderer.rendered() > 0 ? end - ahead : 0;
  // The callback frees two samples of the ring for each frame it moves the clock on.
  const std::size_t free = ring.free_space();
  if (free < 2 * block) from = std::max(from, played + (2 * block - free + 1) / 2);
  return from;
}

// Renders one block when it is due and the ring has room for it.
bool one_block(Renderer& renderer, SampleRing& ring, const PlayClock& clock, std::uint64_t ahead) noexcept {
  const std::size_t block = block_of(renderer);
  const std::uint64_t played = clock.played.load(std::memory_order_acquire);
  if (played < due_from(renderer, ring, played, ahead)) return false;
  renderer.render(block);
  std::array<float, 2 * 1024> pairs;
  const auto l = renderer.left();
  const auto r = renderer.right();
  for (std::size_t j = 0; j < block; ++j) {
    pairs[2 * j] = l[j];
    pairs[2 * j + 1] = r[j];
  }
  (void)ring.write(std::span(pairs).first(2 * block));
  renderer.done(block);
  return true;
}

}  // namespace

bool render_due(Renderer& renderer, SampleRing& ring, const PlayClock& clock, std::uint64_t ahead) {
  bool any = false;
  renderer.take();
  while (one_block(renderer, ring, clock, ahead)) {
    any = true;
    renderer.take();
  }
  return any;
}

std::thread start_sound_thread(SoundThreadLinks links) {
  return std::thread([l = std::move(links)]() mutable {
    try {
      pthread_setname_np(pthread_self(), "sound");
      // Below the device's callback, which must never wait behind a block render.
      if (auto notice = platform::raise_to_realtime(platform::render_priority())) {
        std::fprintf(stderr, "%s\n", notice->c_str());
      }
      tessaline_core::stream::run_sound_thread_start();
      const std::uint64_t margin = l.renderer->pieces() ? 128 : 512;
      const std::uint64_t ahead = l.lead > margin ? l.lead - margin : 0;
      tessaline_core::util::FtzGuard ftz;
      while (!l.stop->load(std::memory_order_acquire)) {
        // Read before looking, so that a call in between is not slept through.
        const std::uint32_t seen = l.call->seen();
        l.renderer->take();
        if (one_block(*l.renderer, *l.ring, *l.clock, ahead)) continue;
        if (l.stats->callbacks.load(std::memory_order_relaxed) >= 5) l.stats->started.store(true, std::memory_order_relaxed);
        const std::uint64_t played = l.clock->played.load(std::memory_order_acquire);
        if (l.call->want(due_from(*l.renderer, *l.ring, played, ahead), l.clock->played)) continue;
        l.call->wait(seen, std::chrono::milliseconds(50));
      }
    } catch (...) {
    }
  });
}

}  // namespace tessaline::player
