#pragma once
// Spent objects handed from a real-time thread to the thread that owns them, so that the
// real-time thread never frees memory: `give` on the real-time thread, `collect` on the owner.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tessaline-core/util/spsc_ring.hpp"

namespace tessaline_core::util {

class Disposal {
 public:
  // Room for `capacity` objects in flight. Allocates.
  explicit Disposal(std::size_t capacity = 1024) : ring_(capacity) {}
  ~Disposal() { collect(); }
  Disposal(const Disposal&) = delete;
  Disposal& operator=(const Disposal&) = delete;

  // Real-time thread: no allocation, no free, unless the ring is full: then the object is freed
  // here after all, and counted in overflows().
  template <class T>
  void give(std::unique_ptr<T> object) noexcept {
    if (!object) return;
    const Spent s{object.get(), [](void* p) { delete static_cast<T*>(p); }};
    if (ring_.push(s)) {
      (void)object.release();
    } else {
      overflows_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // Owner thread: frees everything given so far; returns how many objects.
  std::size_t collect() noexcept {
    std::size_t n = 0;
    Spent s;
    while (ring_.pop(s)) {
      s.free(s.object);
      ++n;
    }
    return n;
  }

  std::uint64_t overflows() const noexcept { return overflows_.load(std::memory_order_relaxed); }

 private:
  struct Spent {
    void* object = nullptr;
    void (*free)(void*) = nullptr;
  };
  SpscRing<Spent> ring_;
  std::atomic<std::uint64_t> overflows_{0};
};

}  // namespace tessaline_core::util
