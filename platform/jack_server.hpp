#pragma once
// Whether a JACK server answers: the one JACK_DEFAULT_SERVER names, or the default one. None is
// started, and the JACK library's complaints about a missing server are kept off the terminal.
#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// A server that accepts the connection and then never answers (stopped, or wedged while dying)
// counts as none after this long, rather than holding the caller for good. Not shorter: a
// server without real-time priority on a loaded machine has been seen to take over 3 s to let a
// client in.
inline constexpr std::chrono::milliseconds kProbeDeadline{8000};

enum class JackAnswer { None, Running, Silent };
// Running; None when no server answers the connection; Silent when one takes the connection and
// says nothing within kProbeDeadline.
JackAnswer jack_probe();
inline bool jack_running() { return jack_probe() == JackAnswer::Running; }

// `probe` run on a thread of its own; none when it has not answered within `deadline` (the
// thread is then left to finish, or not, on its own; it owns nothing of the caller's).
std::optional<bool> answer_within(std::function<bool()> probe, std::chrono::milliseconds deadline);

}  // namespace platform
