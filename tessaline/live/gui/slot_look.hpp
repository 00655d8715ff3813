#pragma once
// The slot boxes' plain rules: which slot is heard, the summary of its place in the mix, the
// size the summary fits at, and the light's brightness after a note. Any thread; the texts
// allocate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tessaline/live/layer_cmd.hpp"

namespace tessaline::live::gui {

struct SlotsHeard {
  std::array<bool, 4> on{};
  std::array<bool, 4> muted{};
  std::array<bool, 4> soloed{};
  bool other_side_heard = false;  // a comparison plays the other preset
  // On, not muted, and either no slot that is on is soloed or this one is.
  bool audible(std::size_t slot) const;
};

// "-6 dB, ch 1,3-5, +1 oct, +20 ms"; empty for a slot that is off with the default settings.
std::string slot_summary(bool on, const LayerSettings& settings);
// The first of 12.5, 12, 11.5, 11 and 10.5 points at which `width_at(size)` fits `room`, else 10.
float summary_size(float room, const std::function<float(float)>& width_at);
// The light's brightness 0 to 1, `seconds` after the slot's latest note started: full at once,
// gone after 0.15 s, half for a slot not heard.
float light_level(double seconds, bool audible);

}  // namespace tessaline::live::gui
