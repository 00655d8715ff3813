#include "platform/jack_server.hpp"

#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
void quiet(const char*) {}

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

std::string jack_server_name() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name != nullptr && *name != '\0' ? std::string(name) : std::string("default");
}

std::string jack_silent_text() {
  return "the JACK server \"" + jack_server_name() + "\" did not answer within " +
         std::to_string(kProbeDeadline.count() / 1000) + " s (restart it, or stop it so that sound goes to PulseAudio or ALSA)";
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
