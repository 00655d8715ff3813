#pragma once
// Starting another program from an argument array, never through a shell, so that no word of a
// path or a title is ever read as shell syntax. The child's standard input is /dev/null; its
// standard output (and error) can be taken, the rest it shares with us. Any thread.
#include <sys/types.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/fd.hpp"

namespace platform {

// How a program ended: its exit status, or the signal that ended it.
struct Ended {
  int status = 0;      // the exit status when `signal` is 0
  int signal = 0;
  bool ok() const { return signal == 0 && status == 0; }
};

// What a program wrote, and how it ended.
struct Output {
  std::string out;
  std::string err;
  Ended ended;
};

// A started program, held through its pidfd: a signal sent through it can never reach another
// process that took the number after ours ended. Reaping it is the owner's: `wait`, or the
// destructor (which ends the program first). One thread waits; `stop` may come from any thread.
class Child {
 public:
  Child(Child&&) = delete;
  ~Child();

  // Reads both outputs to the program's end and reaps it. Once only. A grandchild that keeps
  // the pipes open (a bus a desktop tool starts) does not hold the wait past the program's end.
  std::expected<Output, std::string> wait();
  // Asks the program to end (SIGTERM), unless it has been reaped already.
  void stop();
  // Sends it `sig`, unless it has been reaped already.
  void signal(int sig);

 private:
  friend std::expected<std::unique_ptr<Child>, std::string> start(std::span<const std::string>, bool);
  Child(pid_t pid, Fd pidfd, Fd out, Fd err);
  pid_t pid_;
  Fd pidfd_;
  Fd out_;
  Fd err_;
  std::mutex lock_;
  bool reaped_ = false;
};

// Starts argv[0], looked for on PATH, with the words of `argv`. With `capture`, the program's
// standard output and error come back through `wait`; without, they are ours. The error names
// the program and the system's reason ("zenity: No such file or directory").
std::expected<std::unique_ptr<Child>, std::string> start(std::span<const std::string> argv, bool capture);

// Starts a program that is not waited for: a thread of its own reaps it and then calls `ended`
// (on that thread) with how it ended, unless `ended` is empty. The window's thread never waits.
std::expected<void, std::string> start_detached(std::span<const std::string> argv,
                                                std::function<void(const Ended&)> ended = {});

}  // namespace platform
