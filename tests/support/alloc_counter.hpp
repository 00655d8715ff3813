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

 private:
  std::size_t start_;
  bool was_on_;
};

}  // namespace sorvane_test
