#pragma once
// An open MIDI output, as MIDI through and key takes write to it.
#include <cstdint>
#include <span>

namespace tessaline::player {

class Port {
 public:
  virtual ~Port() = default;
  // Sends the bytes of one message; true when sent. The caller's thread; must not wait long.
  virtual bool send_raw(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace tessaline::player
