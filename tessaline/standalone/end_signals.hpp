#pragma once
// SIGINT, SIGTERM and SIGHUP (those not ignored at the start) end the window program as a close
// of its window does: the first is noted and the window woken, which then closes without asking
// about unsaved changes; a second while that goes on removes the guarded part files
// (tessaline/files/guarded_names.hpp) and ends the process at once, as the signal would have.
// The handler only writes to a pipe; a thread of its own reads it and wakes the window.
// One at a time, on the main thread.
#include <signal.h>

#include <memory>
#include <mutex>
#include <thread>

#include "tessaline/live/window_wake.hpp"

namespace tessaline {

class EndSignals {
 public:
  EndSignals();
  // Puts the earlier handlers back and ends the watching thread.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // A first signal has come. Any thread.
  static bool seen() noexcept;
  // The window to wake at the first signal; at once when it has come already.
  void wake_with(std::shared_ptr<live::WindowWake> wake);

 private:
  void watch();

  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3]{};
  int pipe_[2] = {-1, -1};
  std::mutex lock_;
  std::shared_ptr<live::WindowWake> wake_;
  std::thread watcher_;
};

}  // namespace tessaline
