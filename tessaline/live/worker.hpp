#pragma once
// A background thread of the application: it tells when its body has returned, so that the ended
// ones can be swept from the list, and dropping it waits for it.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/fault.hpp"

namespace tessaline::live {

class Worker {
 public:
  // Starts `body(args...)` on a new thread; a failure to start throws (and ends the program).
  template <class F, class... A>
  explicit Worker(F body, A... args) : done_(std::make_shared<std::atomic<bool>>(false)) {
    // An exception leaving the body is reported and ends only this thread (platform/fault.hpp).
    thread_ = std::thread(platform::guarded(
        [done = done_, body = std::move(body), tuple = std::make_tuple(std::move(args)...)]() mutable {
          struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true, std::memory_order_release); }
          } mark{*done};
          std::apply(body, std::move(tuple));
        }));
  }
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&& other) noexcept {
    if (this != &other) {
      wait();
      done_ = std::move(other.done_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~Worker() { wait(); }

  // The body has returned: dropping the worker now does not wait.
  bool done() const { return done_ && done_->load(std::memory_order_acquire); }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> done_;
  std::thread thread_;
};

}  // namespace tessaline::live
