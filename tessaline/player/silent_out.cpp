// The silent output: keeps the clock running at the output's rate and plays nothing.
#include <pthread.h>

#include <array>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline/player/output.hpp"

namespace tessaline::player {

namespace {

class Silent final : public Output {
 public:
  Silent(std::shared_ptr<Fill> fill, double rate, std::shared_ptr<PlayClock> clock) {
    thread_ = std::thread([this, fill = std::move(fill), rate, clock = std::move(clock)] {
      pthread_setname_np(pthread_self(), "silent-out");
      platform::raise_device_thread();
      std::array<float, 960> buffer{};
      for (std::uint64_t n = 1; !stop_.load(std::memory_order_acquire); ++n) {
        (*fill)(buffer, 2);
        // An absolute schedule: a late period is not slept for.
        const auto due = clock->start + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                            static_cast<double>(n) * 480.0 / rate * 1e9));
        std::this_thread::sleep_until(due);
      }
    });
  }
  ~Silent() override {
    stop_.store(true, std::memory_order_release);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Output> start_silent(std::shared_ptr<Fill> fill, double rate, std::shared_ptr<PlayClock> clock) {
  return std::make_unique<Silent>(std::move(fill), rate, std::move(clock));
}

}  // namespace tessaline::player
