/*
 * Puts a thread to sleep on an atomic word and wakes it through the kernel after changing that
 * word.
 */
#include "platform/wake_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

void WakeWord::wait(std::uint32_t seen, std::chrono::nanoseconds timeout) noexcept {
  if (value() != seen) return;
  const auto ns = timeout.count() < 0 ? 0 : timeout.count();
  // A relative time-out of FUTEX_WAIT is measured on the monotonic clock.
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
}

void WakeWord::bump() noexcept {
  // Added before the wake: a waiter not yet asleep then fails the kernel's comparison with `seen`
  // and returns at once.
  word_.fetch_add(1, std::memory_order_acq_rel);
  (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace platform
