/*
 * Counts the struck keys of a performance by walking through its events on each call.
 */
#include "tessaline-core/midi/performance.hpp"

#include <algorithm>

namespace tessaline_core::midi {

std::size_t Performance::note_count() const noexcept {
  return static_cast<std::size_t>(std::ranges::count_if(
      events, [](const Event& e) { return std::holds_alternative<NoteOn>(e.kind); }));
}

}  // namespace tessaline_core::midi
