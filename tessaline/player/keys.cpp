/*
 * Messages pass from the ring to pending_ and wait there until the window's clock reaches their
 * time; heard_ keeps the resulting state between calls.
 */
#include "tessaline/player/keys.hpp"

namespace tessaline::player {

std::atomic<bool> KEYS_OFF{false};

void Keys::send(const KeyMessage& m) noexcept {
  if (KEYS_OFF.load(std::memory_order_relaxed)) return;
  std::unique_lock lock(writer_, std::try_to_lock);
  if (!lock.owns_lock() || !ring_.push(m)) lost_.store(true, std::memory_order_relaxed);
}

KeysHeard Keys::at(std::uint64_t now) {
  std::lock_guard lock(reader_);
  // The lost message may have been a key release, so keys and pedals are cleared rather than left
  // stuck.
  if (lost_.exchange(false, std::memory_order_relaxed)) {
    pending_.clear();
    heard_.held.reset();
    heard_.pedals = {};
  }
  KeyMessage m;
  while (ring_.pop(m)) pending_.push_back(m);
  // Stops at the first message still to come, so it relies on messages being sent in time order.
  while (!pending_.empty() && pending_.front().time <= now) {
    m = pending_.front();
    pending_.pop_front();
    if (m.code < 128) {
      heard_.held.set(m.code, m.value != 0);
    } else if (m.code >= 200 && m.code <= 202) {
      heard_.pedals[m.code - 200] = m.value;
    } else if (m.code >= 210 && m.code <= 213) {
      heard_.layer_hits[m.code - 210] = m.time;
    } else if (m.code == 255) {
      heard_.held.reset();
      heard_.pedals = {};
    }
  }
  return heard_;
}

}  // namespace tessaline::player
