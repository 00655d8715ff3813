/*
 * Holds MIDI messages until their deadlines on a routing thread and then hands them to a target.
 * `send` pushes into the current `Route`'s queue and wakes the thread, which moves messages to its
 * own waiting list. `route` retires the old `Route` and joins its thread before starting another,
 * so two targets are not served at once.
 */
#include "tessaline/osc/live_out.hpp"

#include <condition_variable>
#include <vector>

#include "platform/thread_priority.hpp"
#include "tessaline-core/util/bounded_queue.hpp"

namespace tessaline::osc {

struct LiveOut::Route {
  Route() : queue(kCapacity) {}
  struct Item {
    Deadline deadline{};
    MidiBytes message{};
  };
  tessaline_core::util::BoundedQueue<Item> queue;
  std::atomic<bool> closed{false};
  bool poked = false;  // under wake_lock: something was queued or closed
  std::mutex wake_lock;
  std::condition_variable wake;
  Target target;

  void notify() {
    {
      // The flag is set under the lock so that a wake-up arriving just before the thread starts to
      // wait is not lost.
      std::lock_guard g(wake_lock);
      poked = true;
    }
    wake.notify_one();
  }
  void run();
};

void LiveOut::Route::run() {
  platform::raise_to_high();
  std::vector<Item> pending;
  pending.reserve(kCapacity);
  for (;;) {
    {
      std::unique_lock g(wake_lock);
      const auto now = std::chrono::steady_clock::now();
      Deadline until = now + std::chrono::milliseconds(200);
      // Sleeps until the earliest deadline, but no longer than 200 ms.
      for (const Item& p : pending) until = std::min(until, p.deadline);
      wake.wait_until(g, until, [&] { return poked; });
      // Cleared before the queue is drained: a message pushed during the drain sets it again, and
      // the next wait returns at once.
      poked = false;
    }
    if (closed.load(std::memory_order_acquire)) break;
    Item in;
    while (pending.size() < kCapacity && queue.pop(in)) pending.push_back(in);
    const auto now = std::chrono::steady_clock::now();
    std::size_t kept = 0;
    // Due messages go out in the order they arrived, and the others move up to the front. With
    // deadlines of 5, 20 and 7 ms and 10 ms on the clock, the first and third are sent and the
    // second stays.
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (pending[i].deadline <= now) {
        target(pending[i].message);
      } else {
        pending[kept++] = pending[i];
      }
    }
    pending.resize(kept);
  }
  // Sustain goes up first, since a held pedal would keep notes sounding after all notes off.
  for (std::uint8_t c = 0; c < 16; ++c) {
    target({static_cast<std::uint8_t>(0xB0 | c), 64, 0});
    target({static_cast<std::uint8_t>(0xB0 | c), 123, 0});
  }
  target = nullptr;
}

LiveOut::LiveOut() = default;

LiveOut::~LiveOut() { route(nullptr); }

bool LiveOut::send(Deadline deadline, const MidiBytes& message) noexcept {
  // Held over both the push and the wake-up, so `route` cannot take the `Route` away between them.
  std::lock_guard g(lock_);
  if (!route_ || !route_->queue.push({deadline, message})) return false;
  route_->notify();
  return true;
}

void LiveOut::route(Target target) {
  on_.store(false, std::memory_order_release);
  std::shared_ptr<Route> old;
  {
    std::lock_guard g(lock_);
    old = std::move(route_);
  }
  if (old) {
    old->closed.store(true, std::memory_order_release);
    old->notify();
  }
  // Joined outside `lock_`, so a concurrent `send` is refused rather than held up by the closing
  // messages. The join must also come before `thread_` is assigned below, because assigning over a
  // joinable thread ends the program.
  if (thread_.joinable()) thread_.join();
  if (!target) return;
  auto fresh = std::make_shared<Route>();
  fresh->target = std::move(target);
  thread_ = std::thread([r = fresh] {
    try {
      r->run();
    } catch (...) {
    }
  });
  {
    std::lock_guard g(lock_);
    route_ = std::move(fresh);
  }
  on_.store(true, std::memory_order_release);
}

}  // namespace tessaline::osc
