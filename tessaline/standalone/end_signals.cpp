/*
 * Brings an end signal from the handler to the window by way of a pipe and a watching thread,
 * because a handler may neither take a lock nor call into the window. The signal count and the
 * pipe's writing end are globals, as a handler gets no object.
 */
#include "tessaline/standalone/end_signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "tessaline/files/guarded_names.hpp"

namespace tessaline {
namespace {

std::atomic<int> g_count{0};
std::atomic<int> g_pipe{-1};  // the writing end, read by the handler

constexpr char kSignalled = 's';
constexpr char kDone = 'd';

extern "C" void on_end_signal(int sig) {
  // fetch_add returns the count before adding, so only the first signal sees 0.
  if (g_count.fetch_add(1) == 0) {
    // write may change errno, which the interrupted code might be about to read.
    const int saved = errno;
    const char c = kSignalled;
    if (const int fd = g_pipe.load(); fd >= 0) (void)!::write(fd, &c, 1);
    errno = saved;
    return;
  }
  // The raised signal is blocked while its own handler runs and strikes on return, now with the
  // default action, so the parent sees a death by that signal.
  remove_guarded_names();
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

EndSignals::EndSignals() {
  g_count.store(0);
  // Without a pipe there is no watcher and nothing is woken, but signals are still counted and
  // seen() still answers.
  if (::pipe2(pipe_, O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  g_pipe.store(pipe_[1]);
  if (pipe_[0] >= 0) watcher_ = std::thread([this] { watch(); });
  struct sigaction sa{};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &saved_[i]);
    // Left ignored when whoever started us ignores it (nohup).
    if (saved_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &sa, nullptr);
  }
}

EndSignals::~EndSignals() {
  // The handlers go first, then the descriptor, so no later signal writes to a pipe that is being
  // closed.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
  g_pipe.store(-1);
  if (watcher_.joinable()) {
    const char c = kDone;
    (void)!::write(pipe_[1], &c, 1);
    watcher_.join();
  }
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

bool EndSignals::seen() noexcept { return g_count.load() > 0; }

void EndSignals::wake_with(std::shared_ptr<live::WindowWake> wake) {
  std::lock_guard g(lock_);
  wake_ = std::move(wake);
  // The count rises before the byte is written, so a signal that the watcher handled while no
  // window was set is found here.
  if (seen() && wake_) wake_->wake();
}

void EndSignals::watch() {
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(pipe_[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == kDone) return;
    std::lock_guard g(lock_);
    if (wake_) wake_->wake();
  }
}

}  // namespace tessaline
