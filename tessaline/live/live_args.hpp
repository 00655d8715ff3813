#pragma once
// The options of the stand-alone program that belong to the application state, and the two
// fields its entry (or the plug-in) fills in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tessaline/sound/sound_args.hpp"

namespace tessaline::live {

// FIXME: the video options (a pending video request) come with the window's video issue.
struct MakeVideoArgs {};

struct LiveArgs {
  std::optional<std::filesystem::path> file;
  std::optional<std::string> midi_in;
  double delay = 0.02;  // seconds
  std::uint16_t osc_in = 9327;
  bool silent = false;
  bool exclusive = false;
  std::optional<std::string> midi_out;
  SoundArgs sound;
  std::optional<std::filesystem::path> settings;
  MakeVideoArgs video;
  // No option sets these.
  std::optional<std::filesystem::path> home;
  std::optional<std::uint32_t> host_rate;  // present: hosted, at the host's rate
};

}  // namespace tessaline::live
