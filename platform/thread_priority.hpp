#pragma once
// Scheduling of the threads that feed the sound card.
#include <optional>
#include <string>

namespace platform {

// Puts the calling thread in the real-time class (SCHED_FIFO) when the system allows it. Answers
// a one-line notice when it could not (the thread then runs at normal priority), or nothing.
// The environment variable TESSALINE_NO_REALTIME=1 leaves the thread as it is. Allocates only for
// the notice.
std::optional<std::string> raise_to_realtime();

// Raises the calling thread as far as normal threads go (nice -10 where allowed); failures are
// ignored.
void raise_to_high();

}  // namespace platform
