#pragma once
// Times on the compare screen, in its marks and its listing: "m:ss.s". Pure.
#include <cstdint>
#include <string>

namespace tessaline::compare {

// `frames` at `rate` as whole minutes, ":" and the seconds with one decimal padded to four
// characters ("1:04.2", "0:07.0"). Rounded to tenths first, so 59.96 s reads "1:00.0".
std::string time_text(std::uint64_t frames, double rate);

}  // namespace tessaline::compare
