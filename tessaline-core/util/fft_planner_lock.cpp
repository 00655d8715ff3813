#include "tessaline-core/util/fft_planner_lock.hpp"

namespace tessaline_core::util {

std::mutex& fft_planner_lock() noexcept {
  // Never destroyed: plans cached for the whole process are destroyed (if ever) after static
  // destruction has begun.
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace tessaline_core::util
