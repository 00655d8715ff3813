#include "platform/jack_server.hpp"

#include <jack/jack.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {
void quiet(const char*) {}
}  // namespace

std::optional<bool> answer_within(std::function<bool()> probe, std::chrono::milliseconds deadline) {
  struct Answer {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    bool yes = false;
  };
  auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, probe = std::move(probe)] {
      bool yes = false;
      try {
        yes = probe();
      } catch (...) {
      }
      const std::lock_guard hold(answer->lock);
      answer->answered = true;
      answer->yes = yes;
      answer->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock hold(answer->lock);
  if (!answer->done.wait_for(hold, deadline, [&] { return answer->answered; })) return std::nullopt;
  return answer->yes;
}

JackAnswer jack_probe() {
  const std::optional<bool> yes = answer_within(
      [] {
        jack_set_error_function(&quiet);
        jack_set_info_function(&quiet);
        jack_status_t status{};
        jack_client_t* c = jack_client_open("tessaline-probe", JackNoStartServer, &status);
        if (!c) return false;
        jack_client_close(c);
        return true;
      },
      kProbeDeadline);
  return !yes ? JackAnswer::Silent : *yes ? JackAnswer::Running : JackAnswer::None;
}

}  // namespace platform
