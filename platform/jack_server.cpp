#include "platform/jack_server.hpp"

#include <jack/jack.h>

namespace platform {

namespace {
void quiet(const char*) {}
}  // namespace

bool jack_running() {
  jack_set_error_function(&quiet);
  jack_set_info_function(&quiet);
  jack_status_t status{};
  jack_client_t* c = jack_client_open("tessaline-probe", JackNoStartServer, &status);
  if (!c) return false;
  jack_client_close(c);
  return true;
}

}  // namespace platform
