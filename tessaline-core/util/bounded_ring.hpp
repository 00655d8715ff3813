#pragma once
// A fixed ring of N slots between one pushing and one popping thread that never waits, locks or
// allocates: a push into a full ring and a pop from an empty one fail at once. Several producers
// take turns behind a lock of their own (the consumer's side stays lock-free).
#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace tessaline_core::util {

template <class T, std::size_t N>
class BoundedRing {
  static_assert(N > 1 && (N & (N - 1)) == 0, "N is a power of two");

 public:
  // Producer. False when full (the value is left in `value`).
  bool push(T& value) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == N) return false;
    slots_[head & (N - 1)] = std::move(value);
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Consumer. False when empty; else the oldest value is moved into `out`, its slot left
  // moved-from (a value holding storage gives it up to `out`).
  bool pop(T& out) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return false;
    out = std::move(slots_[tail & (N - 1)]);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<T, N> slots_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace tessaline_core::util
