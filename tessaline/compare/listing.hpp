#pragma once
// compare --list: every piece with its length, and each version with the gain that matching
// its loudness applies. Opens no sound device, and holds no version whole.
#include <cstdio>
#include <expected>
#include <string>

#include "tessaline/compare/compare_args.hpp"

namespace tessaline::compare {

// Measures every piece at `rate` and writes the listing to `out` as it goes. Calling thread.
std::expected<void, std::string> list(const tessaline::compare::CompareArgs& args, double rate, std::FILE* out);

}  // namespace tessaline::compare
