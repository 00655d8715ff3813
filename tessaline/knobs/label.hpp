#pragma once
// The name the player's screen shows for a sound parameter. Any thread; allocates the text.
#include <string>
#include <string_view>

namespace tessaline::knobs {

// A fixed label for the names that have one ("eq_1k" is "EQ 1 kHz"); any other name loses a
// leading "wind_", has each "_" turned into a blank and its first character put in upper case
// (Unicode full mapping, which may give several characters). Empty gives empty.
std::string label(std::string_view name);

}  // namespace tessaline::knobs
