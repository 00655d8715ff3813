#pragma once
// Data-parallel loop for offline work (response synthesis, whole-song renders): runs f(i) for
// every i below count on up to worker_threads() threads, the calling one among them, and returns
// when all are done. Never on the sound thread: it starts threads. f must be safe to call
// concurrently for different i.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaline_core::util {

namespace detail {
// 0 until a command sets it: every hardware thread.
inline std::atomic<std::size_t> g_worker_threads{0};
inline std::size_t hardware_threads() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }
}  // namespace detail

// Sets the process-wide number of threads parallel_for may use: 0 counts as 1, and more than the
// machine's hardware threads counts as that many. Any thread, before the work it is meant for.
inline void set_worker_threads(std::size_t n) noexcept {
  detail::g_worker_threads.store(std::clamp<std::size_t>(n, 1, detail::hardware_threads()));
}

// The threads parallel_for uses: what set_worker_threads gave, else every hardware thread.
inline std::size_t worker_threads() noexcept {
  const std::size_t n = detail::g_worker_threads.load();
  return n == 0 ? detail::hardware_threads() : n;
}

template <class F>
void parallel_for(std::size_t count, F&& f) {
  const std::size_t threads = std::min(count, worker_threads());
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) f(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) f(i);
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
      next.store(count);
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tessaline_core::util
