#pragma once
// Flush-to-zero and denormals-are-zero for the life of the guard; the caller's mode comes back
// when it is destroyed. Sound thread, no allocation.
#include <xmmintrin.h>

namespace tessaline_core::util {

class FtzGuard {
 public:
  FtzGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~FtzGuard() { _mm_setcsr(saved_); }
  FtzGuard(const FtzGuard&) = delete;
  FtzGuard& operator=(const FtzGuard&) = delete;

 private:
  unsigned saved_;
};

}  // namespace tessaline_core::util
