#pragma once
// The compare command: the listing, or the whole interactive run from loading to the restored
// terminal. Main thread; starts the player (and a MIDI follower where one can run) and joins
// them before it returns.
#include <expected>
#include <string>

#include "tessaline/compare/compare_args.hpp"

namespace tessaline::compare {

std::expected<void, std::string> command(tessaline::compare::CompareArgs args);

}  // namespace tessaline::compare
