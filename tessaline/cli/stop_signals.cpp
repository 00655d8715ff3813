/*
 * Records a stop signal in one atomic flag that the handler sets and seen() reads. The handler
 * does nothing else, so clean-up runs in ordinary code. The constructor clears the flag, so scopes
 * should not overlap.
 */
#include "tessaline/cli/stop_signals.hpp"

#include <atomic>

namespace tessaline::cli {

namespace {
std::atomic<bool> g_signalled{false};
void on_signal(int) { g_signalled.store(true); }
}  // namespace

StopSignals::StopSignals() {
  g_signalled.store(false);
  struct sigaction sa {};
  sa.sa_handler = &on_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &saved_[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
}

bool StopSignals::seen() noexcept { return g_signalled.load(); }

}  // namespace tessaline::cli
