/*
 * The flag on_ gates the queue: start empties the queue before raising it, and stop lowers it
 * before collecting.
 */
#include "tessaline/player/key_take.hpp"

namespace tessaline::player {

void KeyTake::played(std::uint64_t time, const tessaline_core::midi::EventKind& kind) noexcept {
  if (tessaline_core::midi::tag(kind) == tessaline_core::midi::EventTag::Level) return;
  if (!recording()) return;
  // The count of dropped events runs on across recordings; start does not reset it.
  if (!queue_.push(KeyEvent{time, kind})) dropped_.fetch_add(1, std::memory_order_relaxed);
}

void KeyTake::start() {
  KeyEvent e;
  while (queue_.pop(e)) {
  }
  on_.store(true, std::memory_order_release);
}

std::vector<KeyEvent> KeyTake::stop() {
  on_.store(false, std::memory_order_release);
  std::vector<KeyEvent> out;
  KeyEvent e;
  while (queue_.pop(e)) out.push_back(e);
  return out;
}

}  // namespace tessaline::player
