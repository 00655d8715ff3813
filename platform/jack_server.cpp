/*
 * Finds out whether a JACK server answers by opening a client under a deadline and closing it at
 * once, with the library's messages silenced first.
 */
#include "platform/jack_server.hpp"

#include <jack/jack.h>

#include <cstdlib>
#include <string>

namespace platform {

namespace {
void quiet(const char*) {}
}  // namespace

void silence_jack_messages() {
  jack_set_error_function(&quiet);
  jack_set_info_function(&quiet);
}

std::string jack_server_name() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  // A variable that is set but empty counts as unset.
  return name != nullptr && *name != '\0' ? std::string(name) : std::string("default");
}

std::string jack_silent_text() {
  return "the JACK server \"" + jack_server_name() + "\" did not answer within " +
         std::to_string(kProbeDeadline.count() / 1000) + " s (restart it, or stop it so that sound goes to PulseAudio or ALSA)";
}

JackAnswer jack_probe() {
  const std::optional<bool> yes = answer_within(
      [] {
        silence_jack_messages();
        jack_status_t status{};
        jack_client_t* c = jack_client_open("tessaline-probe", JackNoStartServer, &status);
        if (!c) return false;
        jack_client_close(c);
        return true;
      },
      kProbeDeadline);
  // An empty result means the deadline passed, so that is tested before the bool inside is read.
  return !yes ? JackAnswer::Silent : *yes ? JackAnswer::Running : JackAnswer::None;
}

}  // namespace platform
