#pragma once
// The sound options that every program takes to choose a sound: preset, preset file, the
// three selection lists, knob overrides and curves, quality and seed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline-core/render/quality_level.hpp"
#include "tessaline/args/parser.hpp"

namespace tessaline {

struct SoundArgs {
  struct Variation {
    std::uint64_t seed = 0;
    std::uint8_t amount = 0;  // percent
    friend bool operator==(const Variation&, const Variation&) = default;
  };

  std::string preset = "default";
  std::optional<std::filesystem::path> preset_file;
  std::optional<std::string> piano;
  std::optional<std::string> style;
  std::optional<std::string> space;
  std::vector<std::string> sets;
  std::vector<std::string> curves;
  tessaline_core::render::QualityLevel quality = tessaline_core::render::QualityLevel::Final;
  std::uint64_t seed = 1;
  bool verbose = false;
  // No option sets it; a caller that builds the record fills it (the render command from its
  // own --vary and --vary-seed).
  std::optional<Variation> variation;

  friend bool operator==(const SoundArgs&, const SoundArgs&) = default;
};

// Appends the block's options, in their order, to a command's arguments.
void add_sound_args(std::vector<args::Arg>& args);

// Reads the block back from a command's matches.
std::expected<SoundArgs, std::string> read_sound_args(const args::Matches& m);

}  // namespace tessaline
