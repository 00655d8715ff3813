#pragma once
// Scheduling of the threads that feed the sound card. Three real-time levels, so that on a busy
// machine the device's callback never waits behind a block render, and a block render never
// behind a note computed ahead: the callback at kDevicePriority, the render thread (and the
// threads that render parts of its block) one below, the note-prefetch workers one below that.
#include <optional>
#include <string>

namespace platform {

inline constexpr int kDevicePriority = 70;
inline constexpr int kRenderPriority = kDevicePriority - 1;

// The device's callback thread, at its first call: raised to kDevicePriority unless a real-time
// sound server runs it real-time already (then left at the server's priority, so that the
// server's own thread stays above ours); the priority is kept for render_priority.
void raise_device_thread();
// One below the device's callback as it runs (kRenderPriority before any callback, or when the
// callback runs at normal priority), so that a real-time server's own threads stay above ours.
int render_priority();

// Puts the calling thread in the real-time class (SCHED_FIFO) at `priority` (capped at the
// system's maximum) when the system allows it; a thread already real-time at that priority or
// above (a sound server's own callback thread) is left as it is. Answers a one-line notice when
// it could not (the thread then runs at normal priority), or nothing. The environment variable
// TESSALINE_NO_REALTIME=1 leaves the thread as it is. Allocates only for the notice.
std::optional<std::string> raise_to_realtime(int priority = kDevicePriority);

// The calling thread's real-time priority, 0 when it runs in a normal class.
int realtime_priority();

// Raises the calling thread as far as normal threads go (nice -10 where allowed); failures are
// ignored.
void raise_to_high();

// Lowers the calling thread to nice 10, below the program's other threads (a song video's
// work); failures are ignored.
void lower_to_background();

}  // namespace platform
