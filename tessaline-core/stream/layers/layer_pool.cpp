#include "tessaline-core/stream/layers/layer_pool.hpp"

#include <immintrin.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/util/ftz_guard.hpp"

namespace tessaline_core::stream::layers {

namespace {

constexpr std::uint64_t kIndexMask = 0xFFFF;
constexpr std::size_t kMaxWorkers = 3;
// A scope with more jobs than the word can count renders the rest on the caller.
constexpr std::size_t kMaxJobs = 0xFFFF;
// Pauses a worker polls for the next scope before it sleeps (some tens of microseconds).
constexpr int kSpin = 2000;

constexpr std::uint32_t generation_of(std::uint64_t w) noexcept { return static_cast<std::uint32_t>(w >> 32); }
constexpr std::uint64_t count_of(std::uint64_t w) noexcept { return (w >> 16) & kIndexMask; }
constexpr std::uint64_t index_of(std::uint64_t w) noexcept { return w & kIndexMask; }
constexpr std::uint64_t make_word(std::uint32_t generation, std::uint64_t count) noexcept {
  return (static_cast<std::uint64_t>(generation) << 32) | (count << 16);
}

void render_one(const LayerJob& job) noexcept {
  util::FtzGuard ftz;
  try {
    job.engine->process_piece(job.left, job.right);
  } catch (...) {
    // A failing engine is heard as silence rather than taking the worker down.
    std::fill(job.left.begin(), job.left.end(), 0.0f);
    std::fill(job.right.begin(), job.right.end(), 0.0f);
  }
}

struct Shared {
  std::unique_ptr<LayerPool> pool;
  std::optional<std::string> failure;
};

Shared started() {
  Shared s;
  const std::size_t n = layer_pool_size(std::thread::hardware_concurrency());
  if (n == 0) return s;
  try {
    s.pool = std::make_unique<LayerPool>(n);
  } catch (const std::exception& e) {
    s.failure = e.what();
  }
  return s;
}

Shared& shared_state() {
  static Shared state = started();
  return state;
}

// Set by end_shared, cleared by begin_shared; the first shared_state starts the pool by itself.
std::atomic<bool> ended{false};

}  // namespace

std::size_t layer_pool_size(unsigned processors) noexcept {
  if (processors <= 1) return 0;
  return std::min<std::size_t>(processors - 1, kMaxWorkers);
}

LayerPool::LayerPool(std::size_t workers) {
  workers = std::min(workers, kMaxWorkers);
  threads_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (const std::system_error&) {
    stop();
    throw std::runtime_error("the layers' threads");
  }
}

LayerPool::~LayerPool() { stop(); }

void LayerPool::stop() noexcept {
  stopping_.store(true, std::memory_order_release);
  // A new generation with no jobs wakes every worker to see the flag.
  const std::uint64_t w = word_.load(std::memory_order_relaxed);
  word_.store(make_word(generation_of(w) + 1, 0), std::memory_order_release);
  word_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

LayerPool* LayerPool::shared() noexcept {
  try {
    return shared_state().pool.get();
  } catch (...) {
    return nullptr;
  }
}

void LayerPool::end_shared() noexcept {
  try {
    shared_state().pool.reset();
    ended.store(true, std::memory_order_release);
  } catch (...) {
  }
}

void LayerPool::begin_shared() noexcept {
  if (!ended.exchange(false, std::memory_order_acq_rel)) return;
  try {
    shared_state() = started();
  } catch (...) {
  }
}

std::optional<std::string> LayerPool::shared_failure() { return shared_state().failure; }

bool LayerPool::claim(std::uint64_t& w) noexcept {
  // Only the scope's owner publishes jobs, so any job still unclaimed belongs to the open scope.
  while (index_of(w) < count_of(w)) {
    if (word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      render_one(jobs_[index_of(w)]);
      const std::uint32_t finished = done_.fetch_add(1, std::memory_order_acq_rel) + 1;
      if (finished == count_of(w)) done_.notify_all();
      return true;
    }
  }
  return false;
}

void LayerPool::work(std::size_t index) noexcept {
  const std::string name = "tl layer " + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
  run_sound_thread_start();
  std::uint64_t w = word_.load(std::memory_order_acquire);
  while (!stopping_.load(std::memory_order_acquire)) {
    if (claim(w)) {
      w = word_.load(std::memory_order_acquire);
      continue;
    }
    // A short spin first: the next piece often follows within microseconds when rendering runs
    // ahead, and a sleeping worker takes longer to wake than a small piece takes to render.
    for (int spin = 0; spin < kSpin && word_.load(std::memory_order_relaxed) == w; ++spin) _mm_pause();
    if (word_.load(std::memory_order_acquire) == w) word_.wait(w, std::memory_order_acquire);
    w = word_.load(std::memory_order_acquire);
  }
}

void LayerPool::render(std::span<const LayerJob> own, std::span<const LayerJob> spawned) noexcept {
  const std::size_t count = std::min(spawned.size(), kMaxJobs);
  if (count == 0 || threads_.empty() || busy_.exchange(true, std::memory_order_acquire)) {
    for (const auto& job : own) render_one(job);
    for (const auto& job : spawned) render_one(job);
    return;
  }
  scopes_.fetch_add(1, std::memory_order_relaxed);
  jobs_ = spawned.data();
  done_.store(0, std::memory_order_relaxed);
  std::uint64_t w = make_word(generation_of(word_.load(std::memory_order_relaxed)) + 1, count);
  word_.store(w, std::memory_order_release);
  word_.notify_all();

  for (const auto& job : own) render_one(job);
  // Jobs no worker has picked up yet are rendered here rather than waited for.
  while (claim(w)) {
  }
  for (std::uint32_t d; (d = done_.load(std::memory_order_acquire)) != count;) done_.wait(d, std::memory_order_acquire);
  for (std::size_t i = count; i < spawned.size(); ++i) render_one(spawned[i]);
  busy_.store(false, std::memory_order_release);
}

}  // namespace tessaline_core::stream::layers
