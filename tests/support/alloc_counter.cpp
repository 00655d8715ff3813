/*
 * Replaces the global operator new and delete, so that heap use throughout the program passes
 * through `counted_alloc` and `counted_free`. These feed two separate tallies: one per thread,
 * running while an `AllocationCount` is open on it, and one shared by the marked real-time
 * threads, running while a `RealtimeWatch` is armed. A thread has to be marked before its calls
 * reach the shared tally.
 */
#include "tests/support/alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;
thread_local bool realtime = false;
std::atomic<bool> watching{false};
std::atomic<std::size_t> rt_allocations{0};
std::atomic<std::size_t> rt_frees{0};

// Deleting null is legal and frees nothing, so it is not counted.
void counted_free(void* p) noexcept {
  if (p) {
    if (counting) ++frees;
    if (realtime && watching.load(std::memory_order_relaxed)) rt_frees.fetch_add(1, std::memory_order_relaxed);
  }
  std::free(p);
}

void* counted_alloc(std::size_t size, std::size_t align) {
  if (counting) ++allocations;
  if (realtime && watching.load(std::memory_order_relaxed)) rt_allocations.fetch_add(1, std::memory_order_relaxed);
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null.
  if (size == 0) size = 1;
  // The size is rounded up to a multiple of the alignment for `aligned_alloc`: 100 bytes at 64
  // become 128. The plain forms pass 0 and so use malloc.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace sorvane_test {
// Earlier totals are remembered, not reset, and the old flag is put back at the end, so scopes can
// nest on a thread.
AllocationCount::AllocationCount() : start_(allocations), frees_start_(::frees), was_on_(counting) { counting = true; }
AllocationCount::~AllocationCount() { counting = was_on_; }
std::size_t AllocationCount::count() const { return allocations - start_; }
std::size_t AllocationCount::frees() const { return ::frees - frees_start_; }

void mark_realtime_thread() noexcept { realtime = true; }
// Zeroed before arming, so that no count made after arming is lost. The counters are shared: keep
// one watch at a time.
RealtimeWatch::RealtimeWatch() {
  rt_allocations.store(0);
  rt_frees.store(0);
  watching.store(true);
}
RealtimeWatch::~RealtimeWatch() { watching.store(false); }
std::size_t RealtimeWatch::allocations() const { return rt_allocations.load(); }
std::size_t RealtimeWatch::frees() const { return rt_frees.load(); }
}  // namespace sorvane_test
