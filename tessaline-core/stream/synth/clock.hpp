#pragma once
// The monotonic clock of the piano engine's cost counters, read only while measuring is on.
#include <chrono>
#include <cstdint>

namespace tessaline_core::stream::synth {

inline std::uint64_t now_ns() noexcept {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
// b - a, 0 when the clock went backwards.
inline std::uint64_t since(std::uint64_t a, std::uint64_t b) noexcept { return b > a ? b - a : 0; }

}  // namespace tessaline_core::stream::synth
