#pragma once
// A time as users type it for --from: seconds ("12.5") or minutes:seconds ("0:35.8"), each part
// trimmed of white space and read as a decimal number; no bounds. None when it is not a time.
#include <optional>
#include <string_view>

namespace tessaline::midiout {

std::optional<double> parse_time(std::string_view text);

}  // namespace tessaline::midiout
