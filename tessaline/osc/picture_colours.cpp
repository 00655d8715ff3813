/*
 * Runs a picture reader on two detached worker threads, so the caller of ask never waits for a
 * file. ask queues a path with its return address under the lock and wakes one worker, which takes
 * the oldest request, reads outside the lock and replies with a colour or a failure text. Callers
 * and workers meet only in Shared; each thread holds it by shared pointer, so it outlives the
 * object when a worker is slow to end.
 */
#include "tessaline/osc/picture_colours.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tessaline/osc/message.hpp"

namespace tessaline::osc {

namespace {
constexpr std::size_t kWorkers = 2;
}  // namespace

struct PictureColours::Shared {
  struct Ask {
    std::string path;
    ReturnAddress to;
  };
  explicit Shared(PictureReader r) : read(std::move(r)) {}

  const PictureReader read;
  std::mutex lock;
  std::condition_variable wake;     // a request, or the stop
  std::condition_variable stopped;  // a worker has ended
  std::deque<Ask> queue;
  bool stop = false;
  std::size_t running = 0;

  void work();
};

PictureColours::PictureColours(PictureReader read) : shared_(std::make_shared<Shared>(std::move(read))) {
  if (!shared_->read) return;
  for (std::size_t i = 0; i < kWorkers; ++i) {
    {
      // Counted before the thread starts, so a destructor that runs at once cannot find zero and
      // skip the wait.
      std::lock_guard g(shared_->lock);
      ++shared_->running;
    }
    std::thread([s = shared_] {
      ::pthread_setname_np(::pthread_self(), "picture colour");
      s->work();
    }).detach();
  }
}

PictureColours::~PictureColours() {
  std::unique_lock g(shared_->lock);
  shared_->stop = true;
  shared_->wake.notify_all();
  // A worker still held after the wait ends on its own later; it keeps the shared state alive.
  shared_->stopped.wait_for(g, kStopWait, [this] { return shared_->running == 0; });
}

bool PictureColours::ask(std::string path, ReturnAddress to) {
  if (!shared_->read) return false;
  {
    std::lock_guard g(shared_->lock);
    if (shared_->queue.size() >= kQueued) return false;
    shared_->queue.push_back({std::move(path), std::move(to)});
  }
  shared_->wake.notify_one();
  return true;
}

void PictureColours::Shared::work() {
  for (;;) {
    Ask a;
    {
      std::unique_lock g(lock);
      wake.wait(g, [this] { return stop || !queue.empty(); });
      // The stop is tested before the queue, so requests still waiting are dropped rather than
      // read.
      if (stop) break;
      a = std::move(queue.front());
      queue.pop_front();
    }
    try {
      const auto colour = read(std::filesystem::path(a.path));
      if (colour) {
        // Two upper-case hex digits per channel: 255, 128, 0 gives "#FF8000".
        const Arg args[] = {std::string("color"),
                            fmt::format("#{:02X}{:02X}{:02X}", (*colour)[0], (*colour)[1], (*colour)[2])};
        reply(a.to, "/tl/picture_color", args);
      } else {
        const Arg args[] = {std::string("failed"), colour.error()};
        reply(a.to, "/tl/picture_color", args);
      }
    } catch (...) {
      // A picture that exhausts memory must not end the threads; the asker hears nothing.
    }
  }
  std::lock_guard g(lock);
  --running;
  stopped.notify_all();
}

}  // namespace tessaline::osc
