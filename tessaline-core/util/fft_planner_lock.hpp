#pragma once
// The FFT library's planner (plan making and destruction, in both precisions) is not thread-safe;
// only executing a plan is. Every module that makes or destroys a plan holds this one lock, so
// modules planning on different threads never meet inside the planner.
#include <mutex>

namespace tessaline_core::util {

std::mutex& fft_planner_lock() noexcept;

}  // namespace tessaline_core::util
