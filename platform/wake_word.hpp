#pragma once
// A 32-bit word one thread bumps and another waits on with a time-out (Linux futex, monotonic
// clock). Neither side allocates or takes a lock; wake is safe on a real-time thread.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class WakeWord {
 public:
  std::uint32_t value() const noexcept { return word_.load(std::memory_order_acquire); }
  // Waits until the word differs from `seen` or `timeout` has passed (spurious returns allowed).
  void wait(std::uint32_t seen, std::chrono::nanoseconds timeout) noexcept;
  // Bumps the word and wakes one waiter.
  void bump() noexcept;

 private:
  std::atomic<std::uint32_t> word_{0};
  static_assert(sizeof(std::atomic<std::uint32_t>) == 4);
};

}  // namespace platform
