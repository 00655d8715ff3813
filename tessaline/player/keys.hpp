#pragma once
// What the sound thread played, for the window's keyboard picture, timed so that a key lights
// when it is heard. One writer (the sound thread, which never waits: it only tries the writer
// lock) and one reader (the window).
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "tessaline-core/util/spsc_ring.hpp"

namespace tessaline::player {

// Codes: 0-127 a key (value 1 down, 0 up); 200-202 sustain, sostenuto, soft (value); 210-213
// layer slot 0-3 sounded a note; 255 reset.
struct KeyMessage {
  std::uint64_t time = 0;
  std::uint8_t code = 0;
  std::uint8_t value = 0;
};

struct KeysHeard {
  std::bitset<128> held;
  std::array<std::uint8_t, 3> pedals{};
  std::array<std::optional<std::uint64_t>, 4> layer_hits{};
};

// Process-wide: when on, `Keys::send` does nothing.
extern std::atomic<bool> KEYS_OFF;

class Keys {
 public:
  static constexpr std::size_t kCapacity = 16384;
  Keys() : ring_(kCapacity) {}

  // Sound thread: no allocation, no waiting; a busy lock or a full ring loses the message.
  void send(const KeyMessage& m) noexcept;
  // The window: the state heard at frame `now`. Takes the reader lock; allocates.
  KeysHeard at(std::uint64_t now);

 private:
  tessaline_core::util::SpscRing<KeyMessage> ring_;
  std::mutex writer_;
  std::mutex reader_;
  std::deque<KeyMessage> pending_;
  KeysHeard heard_;
  std::atomic<bool> lost_{false};
};

}  // namespace tessaline::player
