/*
 * Starts programs and collects how they end and, when asked, what they print. start sets up the
 * pipes and spawn attributes and hands the descriptors to a Child; wait polls the process and both
 * pipes together, empties the pipes once the process has ended, then reaps it. reaped_, guarded by
 * lock_, tells signal and the destructor that the process is no longer theirs to touch.
 * start_detached does the waiting on a thread of its own.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/fault.hpp"

extern char** environ;

namespace platform {
namespace {

std::string reason(int err) { return std::strerror(err); }

// Everything read from `fd` now, without waiting; false at its end or on an error.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the pipe is empty for now and stays open; a read of 0 means its writers have
    // all closed it. This relies on start having set O_NONBLOCK, else the last read would block.
    return n < 0 && errno == EAGAIN;
  }
}

// si_status holds the exit code or the signal number, depending on si_code: exit code 3 gives
// status 3, while death by SIGKILL gives status -1 and signal 9.
Ended ended_from(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return Ended{.status = info.si_status};
  return Ended{.status = -1, .signal = info.si_status};
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with no signal blocked and SIGPIPE as the system sets it, whatever the
    // window's threads changed.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags posix_spawnp ignores the mask and the default set filled in above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Child::Child(pid_t pid, Fd pidfd, Fd out, Fd err)
    : pid_(pid), pidfd_(std::move(pidfd)), out_(std::move(out)), err_(std::move(err)) {}

Child::~Child() {
  {
    std::lock_guard g(lock_);
    // After the reaping the pid may belong to another process, so the waitid below must not run.
    if (reaped_) return;
    if (pidfd_.get() >= 0) pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
  }
  siginfo_t info{};
  // Reaps the killed child, which would otherwise stay a zombie.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) < 0 && errno == EINTR) {
  }
}

void Child::stop() { signal(SIGTERM); }

void Child::signal(int sig) {
  std::lock_guard g(lock_);
  if (!reaped_) pidfd_send_signal(pidfd_.get(), sig, nullptr, 0);
}

std::expected<Output, std::string> Child::wait() {
  Output output;
  bool out_open = out_.get() >= 0;
  bool err_open = err_.get() >= 0;
  for (;;) {
    // poll skips negative descriptors, so a pipe that was not captured or has ended drops out.
    // Left in, an ended pipe would report a hang-up on each call and the loop would spin.
    pollfd fds[3] = {{pidfd_.get(), POLLIN, 0}, {out_open ? out_.get() : -1, POLLIN, 0},
                     {err_open ? err_.get() : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(reason(errno));
    }
    if (fds[1].revents != 0) out_open = drain(out_.get(), output.out);
    if (fds[2].revents != 0) err_open = drain(err_.get(), output.err);
    // The process decides when to stop, not the pipes: a grandchild that inherited them could hold
    // them open much longer.
    if (fds[0].revents != 0) break;
  }
  // Ended: what it wrote before is in the pipes still.
  if (out_open) drain(out_.get(), output.out);
  if (err_open) drain(err_.get(), output.err);
  siginfo_t info{};
  for (;;) {
    if (waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) == 0) break;
    if (errno != EINTR) return std::unexpected(reason(errno));
  }
  {
    std::lock_guard g(lock_);
    reaped_ = true;
  }
  output.ended = ended_from(info);
  return output;
}

std::expected<std::unique_ptr<Child>, std::string> start(std::span<const std::string> argv, bool capture) {
  if (argv.empty() || argv[0].empty()) return std::unexpected("no program named");
  std::vector<char*> words;
  // The pointers borrow argv's strings, which therefore have to outlive the spawn call.
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  const std::string& name = argv[0];
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in < 0) return std::unexpected(name + ": /dev/null: " + reason(errno));
  Fd in(null_in);
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (capture && (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    // Saved before close can change it. When the second pipe2 fails, the first pipe is already
    // open and has no owner yet.
    const int err = errno;
    for (int fd : {out_pipe[0], out_pipe[1]})
      if (fd >= 0) ::close(fd);
    return std::unexpected(name + ": " + reason(err));
  }
  // The write ends are not handed to the Child: while this process held one, drain would not meet
  // the end of that pipe.
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]), err_read(err_pipe[0]), err_write(err_pipe[1]);
  SpawnSetup setup;
  // The copies dup2 makes stay open across exec, while O_CLOEXEC closes the originals in the
  // child.
  posix_spawn_file_actions_adddup2(&setup.actions, in.get(), 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  }
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, name.c_str(), &setup.actions, &setup.attr, words.data(), environ);
  // posix_spawnp returns its error number, so errno is not consulted here.
  if (failed != 0) return std::unexpected(name + ": " + reason(failed));
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    const int err = errno;
    ::kill(pid, SIGKILL);  // still ours: not reaped, so the number is not anyone else's
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    return std::unexpected(name + ": " + reason(err));
  }
  if (capture) {
    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
  }
  return std::unique_ptr<Child>(new Child(pid, Fd(pidfd), std::move(out_read), std::move(err_read)));
}

std::expected<void, std::string> start_detached(std::span<const std::string> argv,
                                                std::function<void(const Ended&)> ended) {
  auto child = start(argv, false);
  if (!child) return std::unexpected(child.error());
  // The thread's callable owns the Child and keeps it alive while waiting. ended runs on that
  // thread, not the caller's, and is called with status -1 when wait fails.
  std::thread(guarded([child = std::shared_ptr<Child>(std::move(*child)), ended = std::move(ended)] {
    const auto done = child->wait();
    if (ended) ended(done ? done->ended : Ended{.status = -1});
  })).detach();
  return {};
}

}  // namespace platform
