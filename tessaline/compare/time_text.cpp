/*
 * Counts in whole tenths of a second, so that minutes and seconds come from one rounded number:
 * 3081600 frames at 48000 Hz are 642 tenths, one minute and 42 tenths, "1:04.2".
 */
#include "tessaline/compare/time_text.hpp"

#include <fmt/format.h>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline::compare {

std::string time_text(std::uint64_t frames, double rate) {
  const auto tenths = tessaline_core::util::round_cast<std::uint64_t>(static_cast<double>(frames) / rate * 10.0);
  return fmt::format("{}:{:04.1f}", tenths / 600, static_cast<double>(tenths % 600) / 10.0);
}

}  // namespace tessaline::compare
