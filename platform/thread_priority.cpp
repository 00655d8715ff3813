#include "platform/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

std::optional<std::string> raise_to_realtime() {
  const char* off = std::getenv("TESSALINE_NO_REALTIME");
  if (off && std::string_view(off) == "1") return std::nullopt;
  sched_param p{};
  p.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 70);
  const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
  if (err == 0) return std::nullopt;
  return std::string("sound thread at normal priority (real-time scheduling refused: ") + std::strerror(err) + ")";
}

void raise_to_high() {
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

}  // namespace platform
