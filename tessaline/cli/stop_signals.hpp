#pragma once
// SIGINT, SIGTERM and SIGHUP caught for the life of a scope, so that a long-running command ends
// through its own clean-up (done line, silenced port, restored terminal) whenever one comes.
#include <signal.h>

namespace tessaline::cli {

class StopSignals {
 public:
  StopSignals();  // clears the flag and installs the handler
  ~StopSignals();  // puts the earlier handlers back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Any thread.
  static bool seen() noexcept;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3] {};
};

}  // namespace tessaline::cli
