/*
 * Turns plain values into what a slot box shows: whether the slot is heard, its mix summary, the
 * size of that text and the light's brightness. The functions keep nothing between calls and do
 * not depend on each other, so they can be called in any order.
 */
#include "tessaline/live/gui/slot_look.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tessaline/live/slots.hpp"

namespace tessaline::live::gui {

bool SlotsHeard::audible(std::size_t slot) const {
  if (other_side_heard || slot >= on.size() || !on[slot] || muted[slot]) return false;
  bool any_solo = false;
  // A solo on a slot that is off does not count, so it cannot silence the others.
  for (std::size_t i = 0; i < on.size(); ++i) any_solo = any_solo || (on[i] && soloed[i]);
  return !any_solo || soloed[slot];
}

std::string slot_summary(bool on, const LayerSettings& s) {
  const bool defaults = s.level == 0 && s.delay == 0 && s.channels == kAllChannels && s.octave == 0;
  // A slot that is off still gets a summary once one of its settings differs from the default.
  if (!on && defaults) return {};
  std::string text = s.level == 0 ? std::string("0 dB") : fmt::format("{:+.0f} dB", s.level);
  if (s.channels != kAllChannels) text += ", ch " + channels_label(s.channels);
  if (s.octave != 0) text += fmt::format(", {:+} oct", s.octave);
  if (s.delay > 0) text += fmt::format(", +{:.0f} ms", s.delay);
  return text;
}

float summary_size(float room, const std::function<float(float)>& width_at) {
  for (const float size : {12.5f, 12.0f, 11.5f, 11.0f, 10.5f}) {
    if (width_at(size) <= room) return size;
  }
  return 10.0f;
}

float light_level(double seconds, bool audible) {
  // Negative, infinite and NaN times count as 0, which gives full brightness.
  const double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
  // Squared, the fade falls fastest at first: after 0.075 s it is 0.5, so the light is at 0.25, or
  // 0.125 for a slot not heard.
  const double fade = std::clamp(1.0 - t / 0.15, 0.0, 1.0);
  return static_cast<float>((audible ? 1.0 : 0.5) * fade * fade);
}

}  // namespace tessaline::live::gui
