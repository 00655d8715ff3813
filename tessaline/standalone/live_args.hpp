#pragma once
// The stand-alone program's own options: what the window starts with (a MIDI file, the MIDI
// ports, the delay, the OSC port, the output, the settings file) and the sound options, read
// into a record, and the application's configuration made from it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/live/app_config.hpp"
#include "tessaline/sound/sound_args.hpp"
#include "tessaline/video_ask/make_video_args.hpp"

namespace tessaline {

struct LiveArgs {
  std::optional<std::filesystem::path> file;
  std::optional<std::string> midi_in;
  double delay = live::kDefaultDelay;  // seconds, 0 to 2
  std::uint16_t osc_in = live::kDefaultOscPort;  // 0: no OSC
  bool silent = false;
  bool exclusive = false;
  std::optional<std::string> midi_out;
  SoundArgs sound;
  std::optional<std::filesystem::path> settings;
  // A video made at start (its preset the --preset given with it).
  video_ask::MakeVideoArgs video;
};

// Appends the options, in the order the help shows them, to the window program's arguments.
void add_live_args(std::vector<args::Arg>& args);

// The record from the window program's matches. A --preset given with --make-video is the
// video's: the sound's preset is then "default".
std::expected<LiveArgs, std::string> read_live_args(const args::Matches& m);

// What the application starts with, from the options and the program's home folder (empty: the
// working folder). --silent wins over --exclusive; with neither, the settings file's choice.
live::AppConfig app_config(LiveArgs args, std::filesystem::path home);

}  // namespace tessaline
