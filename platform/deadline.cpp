#include "platform/deadline.hpp"

#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {
void leave_now(int status, void*) {
  std::fflush(nullptr);
  ::_exit(status);
}
}  // namespace

namespace detail {
// Registered after every library's own exit-time work (their static objects were made before
// main), so it runs before all of it.
void leave_quickly_at_exit() {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) (void)::on_exit(&leave_now, nullptr);
}

std::atomic<int>& left_behind() {
  static std::atomic<int> count{0};
  return count;
}
}  // namespace detail

std::optional<bool> answer_within(std::function<bool()> probe, std::chrono::milliseconds deadline) {
  return within<bool>(
      [probe = std::move(probe)] {
        try {
          return probe();
        } catch (...) {
          return false;
        }
      },
      deadline);
}

}  // namespace platform
