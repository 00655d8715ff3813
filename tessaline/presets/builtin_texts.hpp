#pragma once
// The built-in preset files as the program carries them (data/presets/*.json, embedded at build time).
#include <span>

#include <string_view>

namespace tessaline::detail {

struct EmbeddedPreset {
  std::string_view file;  // the data file it came from, for tests
  std::string_view text;
};

// In list order. Static, read-only.
std::span<const EmbeddedPreset> builtin_texts();

}  // namespace tessaline::detail
