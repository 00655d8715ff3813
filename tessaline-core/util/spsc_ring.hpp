#pragma once
// A bounded single-producer single-consumer ring of trivially copyable values. Storage is taken
// at construction; push and pop never allocate, lock or wait, and a push into a full ring fails.
// One thread writes, one (other) thread reads; either side may run on a real-time thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace tessaline_core::util {

template <class T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Holds `capacity` values (at least 1). Allocates.
  explicit SpscRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1) + 1) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const noexcept { return slots_.size() - 1; }

  // Writer side.
  std::size_t free_space() const noexcept {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t r = read_.load(std::memory_order_acquire);
    return capacity() - used(w, r);
  }
  bool push(const T& v) noexcept { return write(std::span<const T>(&v, 1)) == 1; }
  // Writes as many of `values` as fit, in order; returns how many.
  std::size_t write(std::span<const T> values) noexcept {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t r = read_.load(std::memory_order_acquire);
    const std::size_t n = std::min(values.size(), capacity() - used(w, r));
    const std::size_t first = std::min(n, slots_.size() - w);
    std::copy_n(values.begin(), first, slots_.begin() + static_cast<std::ptrdiff_t>(w));
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(first), n - first, slots_.begin());
    write_.store((w + n) % slots_.size(), std::memory_order_release);
    return n;
  }

  // Reader side.
  std::size_t readable() const noexcept {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    const std::size_t w = write_.load(std::memory_order_acquire);
    return used(w, r);
  }
  bool pop(T& out) noexcept { return read(std::span<T>(&out, 1)) == 1; }
  // Reads up to out.size() values into `out`; returns how many.
  std::size_t read(std::span<T> out) noexcept {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    const std::size_t w = write_.load(std::memory_order_acquire);
    const std::size_t n = std::min(out.size(), used(w, r));
    const std::size_t first = std::min(n, slots_.size() - r);
    std::copy_n(slots_.begin() + static_cast<std::ptrdiff_t>(r), first, out.begin());
    std::copy_n(slots_.begin(), n - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    read_.store((r + n) % slots_.size(), std::memory_order_release);
    return n;
  }

 private:
  std::size_t used(std::size_t w, std::size_t r) const noexcept { return (w + slots_.size() - r) % slots_.size(); }

  std::vector<T> slots_;
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace tessaline_core::util
