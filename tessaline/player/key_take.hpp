#pragma once
// The key take recorder: every played event with its frame (on the play clock, lead included)
// while a recording runs. `played` is called from MIDI callbacks and never waits: it pushes onto
// a bounded queue (a full queue drops and counts the event); starting and stopping belong to the
// application.
#include <atomic>
#include <cstdint>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/util/bounded_queue.hpp"

namespace tessaline::player {

struct KeyEvent {
  std::uint64_t time = 0;
  tessaline_core::midi::EventKind kind;
};

class KeyTake {
 public:
  static constexpr std::size_t kCapacity = 65536;
  KeyTake() : queue_(kCapacity) {}

  // Any thread, no allocation, no lock. Level events are never recorded.
  void played(std::uint64_t time, const tessaline_core::midi::EventKind& kind) noexcept;
  bool recording() const noexcept { return on_.load(std::memory_order_acquire); }
  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

  // The application: starts a recording (forgetting anything left over).
  void start();
  // The application: ends the recording and answers its events in the order they were played.
  std::vector<KeyEvent> stop();

 private:
  tessaline_core::util::BoundedQueue<KeyEvent> queue_;
  std::atomic<bool> on_{false};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace tessaline::player
