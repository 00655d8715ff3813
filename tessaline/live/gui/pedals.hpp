#pragma once
// The three pedal bars beside the on-screen keyboard: Sustain set along its bar, Sostenuto and
// Soft put down or let up by a click; each change goes to the take being recorded and to MIDI
// out or the sound. GUI thread only.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

inline constexpr int kSustain = 0;
inline constexpr int kSostenuto = 1;
inline constexpr int kSoft = 2;

std::string_view pedal_label(int pedal);
std::string_view pedal_help(int pedal);
// The sustain value at `share` of its bar: 0 below 5 %, else share × 127 rounded; none for a
// share that is not a number.
std::optional<std::uint8_t> sustain_value(double share);
// The MIDI channel pedals go out on: the keyboard's channel, or 0 while the other side of a
// comparison is being edited.
std::uint8_t pedal_channel(const App& app);
// Pedal `pedal` to `value`: into the take being recorded, then to MIDI out, else to the sound.
void send_pedal(App& app, int pedal, std::uint8_t value);
// The three bars from (left, top), 112 wide, 28 a bar. The pedal under the pointer or held.
std::optional<int> pedal_bar(Gui& gui, float left, float top);

}  // namespace tessaline::live::gui
