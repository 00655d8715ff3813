#pragma once
// Whether a JACK server answers: the one JACK_DEFAULT_SERVER names, or the default one. None is
// started, and the JACK library's complaints about a missing server are kept off the terminal.
#include <chrono>
#include <functional>

namespace platform {

// A server that accepts the connection and then never answers (stopped, or wedged while dying)
// counts as none after this long, rather than holding the caller for good.
inline constexpr std::chrono::milliseconds kProbeDeadline{3000};

bool jack_running();

// `probe` run on a thread of its own; false when it has not answered within `deadline` (the
// thread is then left to finish, or not, on its own; it owns nothing of the caller's).
bool answers_within(std::function<bool()> probe, std::chrono::milliseconds deadline);

}  // namespace platform
