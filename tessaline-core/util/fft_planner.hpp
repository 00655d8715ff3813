#pragma once
// FFTW's planner (plan creation and destruction, in either precision) is not thread-safe; only
// executing a finished plan is. Every module that plans holds this one process-wide lock.
#include <mutex>

namespace tessaline_core::util {

inline std::mutex& fft_planner_lock() {
  static std::mutex m;
  return m;
}

}  // namespace tessaline_core::util
