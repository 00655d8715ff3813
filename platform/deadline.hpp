#pragma once
// The deadline every call into a sound system's library is kept to: such a call waits on another
// process (a JACK or PulseAudio server), which may never answer.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

namespace platform {

// A server that accepts the connection and then never answers (stopped, or wedged while dying)
// counts as none after this long, rather than holding the caller for good. Not shorter: a
// server without real-time priority on a loaded machine has been seen to take over 3 s to let a
// client in.
inline constexpr std::chrono::milliseconds kProbeDeadline{8000};

namespace detail {
// From now on the process leaves without the libraries' exit-time teardown (flushing standard
// output and error, then _exit with the status it exits with): a thread left inside a sound
// system's library may hold the locks that teardown takes. Once per process; any thread.
void leave_quickly_at_exit();
// Calls of `within` given up on and still running, across the process. Past kMostLeftBehind no
// new call starts: a sound system that stopped answering would otherwise gain a stuck thread at
// every retry.
inline constexpr int kMostLeftBehind = 4;
std::atomic<int>& left_behind();
}  // namespace detail

// `work` run on a thread of its own; none when it has not finished within `deadline`. The
// thread is then left to finish, or not, on its own: it owns what it uses, and what it gives
// back late is destroyed on it. What `work` throws is thrown here. None at once, with nothing
// started, while kMostLeftBehind earlier calls are still stuck.
template <class T>
std::optional<T> within(std::function<T()> work, std::chrono::milliseconds deadline) {
  if (detail::left_behind().load() >= detail::kMostLeftBehind) return std::nullopt;
  enum : int { kRunning, kFinished, kGivenUp };
  auto state = std::make_shared<std::atomic<int>>(kRunning);
  std::packaged_task<T()> task([work = std::move(work), state]() -> T {
    struct Finished {
      std::atomic<int>& s;
      ~Finished() {
        if (s.exchange(kFinished) == kGivenUp) detail::left_behind().fetch_sub(1);
      }
    } finished{*state};
    return work();
  });
  std::future<T> result = task.get_future();
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (result.wait_for(deadline) != std::future_status::ready) {
    detail::left_behind().fetch_add(1);
    if (state->exchange(kGivenUp) == kFinished) detail::left_behind().fetch_sub(1);
    detail::leave_quickly_at_exit();
    return std::nullopt;
  }
  return result.get();
}

// `probe` within `deadline`; none when it has not answered (a probe that throws says no).
std::optional<bool> answer_within(std::function<bool()> probe, std::chrono::milliseconds deadline);

}  // namespace platform
