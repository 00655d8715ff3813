// The process-wide worker count that parallel_for reads: 0 counts as 1, more than the machine
// has counts as what it has, and the loop never runs on more threads than that.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "tessaline-core/util/parallel_for.hpp"

namespace {

namespace util = tessaline_core::util;

// The distinct threads that ran 64 slow items.
std::size_t threads_used() {
  std::mutex m;
  std::set<std::thread::id> ids;
  util::parallel_for(64, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(m);
    ids.insert(std::this_thread::get_id());
  });
  return ids.size();
}

TEST(WorkerThreads, CountIsHeldBetweenOneAndTheHardwareThreads) {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  util::set_worker_threads(0);
  EXPECT_EQ(util::worker_threads(), 1u);
  EXPECT_EQ(threads_used(), 1u);
  util::set_worker_threads(2);
  EXPECT_EQ(util::worker_threads(), std::min<std::size_t>(2, hardware));
  EXPECT_LE(threads_used(), 2u);
  util::set_worker_threads(SIZE_MAX);
  EXPECT_EQ(util::worker_threads(), hardware);
}

}  // namespace
