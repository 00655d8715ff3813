/*
 * Changes the scheduling of the calling thread, by real-time class or by nice value.
 * raise_device_thread records in g_device the priority the callback really ended up with, and
 * render_priority works from that record, so its answer can change once the callback has run.
 */
#include "platform/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

std::optional<std::string> raise_to_realtime(int priority) {
  const char* off = std::getenv("TESSALINE_NO_REALTIME");
  if (off && std::string_view(off) == "1") return std::nullopt;
  sched_param p{};
  p.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  if (realtime_priority() >= p.sched_priority) return std::nullopt;
  const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
  if (err == 0) return std::nullopt;
  return std::string("sound thread at normal priority (real-time scheduling refused: ") + std::strerror(err) + ")";
}

namespace {
std::atomic<int> g_device{0};
}  // namespace

void raise_device_thread() {
  // A real-time server's callback thread keeps the server's choice, whatever it is.
  if (realtime_priority() == 0) (void)raise_to_realtime(kDevicePriority);
  g_device.store(realtime_priority(), std::memory_order_relaxed);
}

int render_priority() {
  const int device = g_device.load(std::memory_order_relaxed);
  // A callback at 70 gives 69 and one at 10 gives 9. One at 95 still gives 69, and one at 1 gives
  // 1, the lowest real-time priority on Linux.
  return device > 0 ? std::max(std::min(device - 1, kRenderPriority), 1) : kRenderPriority;
}

int realtime_priority() {
  int policy = 0;
  sched_param p{};
  if (pthread_getschedparam(pthread_self(), &policy, &p) != 0) return 0;
  return policy == SCHED_FIFO || policy == SCHED_RR ? p.sched_priority : 0;
}

// On Linux nice values belong to single threads, so passing the thread's own id leaves the others
// alone.
void raise_to_high() {
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

void lower_to_background() {
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

}  // namespace platform
