#pragma once
// How the output's callback calls the sound thread for a block: the sound thread says from which
// play position on it wants to render again, and the callback wakes it only once the clock gets
// there. A 128-frame block so costs one wake-up per 128 frames played, a 1024-frame one one per
// 1024, and a period with nothing wanted costs the callback a comparison and no system call.
//
// The sound thread's store of the wanted position and the callback's store of the clock are each
// followed by a sequentially consistent load of the other's, so that at least one side sees the
// other: either the callback wakes the thread, or the thread sees the block due and does not wait.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/wake_word.hpp"

namespace tessaline::player {

class BlockCall {
 public:
  // Sound thread: the word to wait on, read before looking at the clock.
  std::uint32_t seen() const noexcept { return word_.value(); }
  // Sound thread: asks to be woken once `played` reaches `position`. Answers whether `played`
  // (the clock's count of frames delivered) is there already, when the thread must not wait.
  bool want(std::uint64_t position, const std::atomic<std::uint64_t>& played) noexcept {
    wanted_.store(position, std::memory_order_seq_cst);
    return played.load(std::memory_order_seq_cst) >= position;
  }
  // Sound thread: waits for a wake-up after `seen`, or `timeout`.
  void wait(std::uint32_t seen, std::chrono::nanoseconds timeout) noexcept { word_.wait(seen, timeout); }
  // The output's callback, once it has moved the clock to `played`. No allocation, no wait.
  void played(std::uint64_t played) noexcept {
    // Once per want: a thread still busy with the last block is not called again. A want that
    // changes meanwhile sees this clock itself.
    std::uint64_t w = wanted_.load(std::memory_order_seq_cst);
    if (played >= w && wanted_.compare_exchange_strong(w, kNothing, std::memory_order_seq_cst)) word_.bump();
  }
  // Any thread: wakes the sound thread whatever it waits for (to stop it).
  void poke() noexcept { word_.bump(); }

 private:
  static constexpr std::uint64_t kNothing = UINT64_MAX;
  platform::WakeWord word_;
  std::atomic<std::uint64_t> wanted_{0};
};

}  // namespace tessaline::player
