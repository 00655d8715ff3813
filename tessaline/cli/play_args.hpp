/*
 * Declares the record that carries the play command's settings, and the pair of functions that
 * define its options and fill it.
 */
#pragma once
// The play command's options and their record.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/sound/sound_args.hpp"

namespace tessaline::cli {

struct PlayArgs {
  // Without list, the command needs at least one of file, midi_in and osc_in.
  std::optional<std::filesystem::path> file;
  std::optional<std::string> midi_in;
  std::optional<std::uint16_t> osc_in;
  bool list = false;
  double delay = 0.02;
  std::optional<double> duration;
  // In dB, so 0 leaves the level unchanged.
  float volume = 0.0f;
  bool silent = false;
  bool exclusive = false;
  SoundArgs sound;
};

void add_play_args(std::vector<args::Arg>& args);
std::expected<PlayArgs, std::string> read_play_args(const args::Matches& m);

}  // namespace tessaline::cli
