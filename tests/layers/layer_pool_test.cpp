/*
 * Checks the worker pool that renders layers in parallel: its size, the start of its threads, and
 * how jobs are shared out. A LayerJob pairs an engine with its two output buffers, and the
 * engine's log notes the thread of every rendering, which shows how often and where a job ran. The
 * start hook is registered during static initialisation and writes to a list shared by all pools
 * of the process.
 */
#include "tessaline-core/stream/layers/layer_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/layers/tone_engine.hpp"

namespace layers_test {
namespace {

using tessaline_core::stream::layers::layer_pool_size;
using tessaline_core::stream::layers::LayerJob;
using tessaline_core::stream::layers::LayerPool;

// Guards `started`, which workers append to while a test reads it.
std::mutex started_lock;
std::vector<std::string> started;  // the names of the threads that ran the start hook

// Runs on the new thread itself, so the name has to be set before the hook is called. 16 bytes
// hold the longest Linux thread name with its terminator.
void record_start() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::lock_guard lock(started_lock);
  started.emplace_back(name);
}

// Registered before any pool exists, as the player does at start-up.
const bool hook_registered = (tessaline_core::stream::on_sound_thread_start(&record_start), true);

// One worker fewer than the processors, at most 3; a count of 0, which hardware_concurrency()
// gives when it cannot tell, yields none.
TEST(LayerPool, SizeFollowsTheProcessors) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {64, 3}};
  for (const auto& [processors, workers] : cases) EXPECT_EQ(layer_pool_size(processors), workers) << processors;
}

TEST(LayerPool, WorkersAreNamedAndRunTheSoundThreadHookFirst) {
  ASSERT_TRUE(hook_registered);
  std::size_t before;
  {
    std::lock_guard lock(started_lock);
    before = started.size();
  }
  LayerPool pool(2);
  EXPECT_EQ(pool.workers(), 2u);
  std::vector<std::string> names;
  // Thread start is asynchronous; wait (without a time limit on the result) for both.
  for (int spin = 0; spin < 100000 && names.size() < 2; ++spin) {
    std::this_thread::yield();
    std::lock_guard lock(started_lock);
    names.assign(started.begin() + static_cast<std::ptrdiff_t>(before), started.end());
  }
  // The workers may reach the hook in either order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tl layer 0", "tl layer 1"}));
}

TEST(LayerPool, EveryJobIsRenderedOnceAcrossManyScopes) {
  LayerPool pool(3);
  std::vector<std::unique_ptr<ToneEngine>> engines;
  std::vector<std::vector<float>> buffers(12, std::vector<float>(128));
  std::vector<LayerJob> jobs;
  for (std::size_t i = 0; i < 6; ++i) {
    engines.push_back(std::make_unique<ToneEngine>(ToneSpec{.drone = true}));
    jobs.push_back(LayerJob{engines.back().get(), buffers[2 * i], buffers[2 * i + 1]});
  }
  // Each scope splits the six jobs 0 + 6, 1 + 5 or 2 + 4. The next scope reuses the same engines
  // and buffers, so render() must not return before every job is done.
  for (int scope = 0; scope < 2000; ++scope) {
    const std::size_t own = static_cast<std::size_t>(scope % 3);
    pool.render(std::span(jobs).first(own), std::span(jobs).subspan(own));
  }
  for (const auto& e : engines) EXPECT_EQ(e->log()->threads.size(), 2000u);
  EXPECT_EQ(pool.scopes(), 2000u);
}

TEST(LayerPool, ANestedScopeRendersOnItsCaller) {
  // While one scope holds the pool, another caller (a mix inside a layer) renders by itself.
  LayerPool pool(1);
  // Opens a second scope from inside a job of the first. Waiting for the pool here would mean
  // waiting for the scope this job belongs to, so the inner job has to run on the calling thread.
  struct Nesting final : ToneEngine {
    LayerPool* pool;
    LayerJob inner;
    Nesting(LayerPool* p, LayerJob j) : ToneEngine(ToneSpec{}), pool(p), inner(j) {}
    void process_piece(std::span<float> l, std::span<float> r) override {
      ToneEngine::process_piece(l, r);
      pool->render({}, std::span(&inner, 1));
    }
  };
  std::vector<float> a(64), b(64), c(64), d(64);
  ToneEngine leaf(ToneSpec{});
  Nesting outer(&pool, LayerJob{&leaf, c, d});
  const LayerJob job{&outer, a, b};
  pool.render({}, std::span(&job, 1));
  ASSERT_EQ(leaf.log()->threads.size(), 1u);
  EXPECT_EQ(leaf.log()->threads[0], outer.log()->threads[0]);
}

// With no workers to be had, shared() stays null throughout and the test ends early. The second
// pool is not compared with `first`, since it may lie at the same address; its scope count
// starting from zero shows it is new.
TEST(LayerPool, TheSharedPoolEndedStartsAgainOnlyWhenAskedAndThenRenders) {
  const std::size_t workers = layer_pool_size(std::thread::hardware_concurrency());
  LayerPool* first = LayerPool::shared();
  ASSERT_EQ(first != nullptr, workers > 0);
  LayerPool::begin_shared();
  EXPECT_EQ(LayerPool::shared(), first) << "a running pool is not started twice";
  LayerPool::end_shared();
  EXPECT_EQ(LayerPool::shared(), nullptr) << "ended: mixes render on their own thread";
  LayerPool::begin_shared();
  LayerPool* again = LayerPool::shared();
  ASSERT_EQ(again != nullptr, workers > 0);
  if (!again) return;
  EXPECT_EQ(again->workers(), workers);
  ToneEngine a(ToneSpec{.drone = true}), b(ToneSpec{.drone = true});
  std::vector<float> la(128), ra(128), lb(128), rb(128);
  const LayerJob jobs[] = {{&a, la, ra}, {&b, lb, rb}};
  again->render({}, jobs);
  EXPECT_EQ(a.log()->threads.size(), 1u);
  EXPECT_EQ(b.log()->threads.size(), 1u);
  EXPECT_EQ(again->scopes(), 1u) << "the jobs went to the new workers";
}

}  // namespace
}  // namespace layers_test
