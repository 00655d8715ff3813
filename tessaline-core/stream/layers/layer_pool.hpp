#pragma once
// The layer mix's worker threads: at most three, shared by every mix in the process, used only
// when at least two layer engines are busy in one piece. A scope hands the workers a list of
// engines to render; the hand-off is one atomic word (generation, job count, next job) that the
// workers claim jobs from and wait on, so that opening, helping with and closing a scope takes no
// lock and allocates nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tessaline_core::stream {
class Engine;
}

namespace tessaline_core::stream::layers {

// Workers for a machine with `processors` processors: one fewer, at most three, none with one.
std::size_t layer_pool_size(unsigned processors) noexcept;

// One engine to render into its own pair of buffers with `process_piece`.
struct LayerJob {
  Engine* engine = nullptr;
  std::span<float> left, right;
};

class LayerPool {
 public:
  // Starts `workers` threads (at most 3) named "tl layer 0", "tl layer 1", ...; each runs the
  // sound-thread start hook first. Throws std::runtime_error("the layers' threads") when a thread
  // cannot be started (those already started are stopped). Allocates.
  explicit LayerPool(std::size_t workers);
  ~LayerPool();
  LayerPool(const LayerPool&) = delete;
  LayerPool& operator=(const LayerPool&) = delete;

  std::size_t workers() const noexcept { return threads_.size(); }

  // The process-wide pool, started on first call (any thread; the first call may take a moment):
  // nothing on a single-processor machine or when its threads could not be started.
  static LayerPool* shared() noexcept;
  // Ends the process-wide pool, its threads joined: a plug-in's module leaving its host ends the
  // threads it started. Mixes made after it render on their own thread, until begin_shared.
  // Only while no mix renders.
  static void end_shared() noexcept;
  // Starts the process-wide pool again after end_shared (a plug-in's module entered again by a
  // host while it stayed loaded); nothing when it was never ended. Only while no mix renders.
  static void begin_shared() noexcept;
  // Why the process-wide pool is absent, when starting it failed.
  static std::optional<std::string> shared_failure();

  // Renders `spawned` on the workers while the caller renders `own` (in order), then helps with
  // spawned jobs still unclaimed and returns once every job has finished. When another scope
  // holds the pool (another mix, or a mix nested in a layer) everything runs on the caller.
  // Both lists stay untouched by anyone else for the scope. Sound thread: no lock, no allocation.
  void render(std::span<const LayerJob> own, std::span<const LayerJob> spawned) noexcept;

  // Scopes whose spawned jobs went to the workers (tests and benchmarks).
  std::uint64_t scopes() const noexcept { return scopes_.load(std::memory_order_relaxed); }

 private:
  void work(std::size_t index) noexcept;
  // Claims and renders one job (w: the word last seen, updated); false when none is left.
  bool claim(std::uint64_t& word) noexcept;
  void stop() noexcept;

  // Bits 32-63 generation, 16-31 job count, 0-15 next unclaimed job.
  std::atomic<std::uint64_t> word_{0};
  std::atomic<std::uint32_t> done_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> scopes_{0};
  // Written by the caller before it publishes a generation, read by workers that claimed a job of
  // it; the caller waits for every claimed job before writing again.
  const LayerJob* jobs_ = nullptr;
  std::vector<std::thread> threads_;
};

}  // namespace tessaline_core::stream::layers
