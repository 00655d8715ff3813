#pragma once
// Counts heap allocations made by the current thread while a scope is open, to prove that a
// real-time path allocates nothing.
#include <cstddef>

namespace sorvane_test {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  std::size_t count() const;
  // Frees made by this thread while the scope is open.
  std::size_t frees() const;

 private:
  std::size_t start_;
  std::size_t frees_start_;
  bool was_on_;
};

// Real-time threads that are marked (each marks itself, usually through the sound-thread start
// hook) count their allocations and frees process-wide while a watch is armed.
void mark_realtime_thread() noexcept;
class RealtimeWatch {
 public:
  RealtimeWatch();   // arms, from zero
  ~RealtimeWatch();  // disarms
  RealtimeWatch(const RealtimeWatch&) = delete;
  RealtimeWatch& operator=(const RealtimeWatch&) = delete;
  std::size_t allocations() const;
  std::size_t frees() const;
};

}  // namespace sorvane_test
