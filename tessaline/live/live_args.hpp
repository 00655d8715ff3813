#pragma once
// The stand-alone program's own options: what the window starts with (a MIDI file, the MIDI
// ports, the delay, the OSC port, the output, the settings file) and the sound options, read
// into the record that the application state is built from.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/sound/sound_args.hpp"
#include "tessaline/video_ask/make_video_args.hpp"

namespace tessaline::live {

inline constexpr double kDefaultDelay = 0.02;
inline constexpr std::uint16_t kDefaultOscPort = 9327;

struct LiveArgs {
  std::optional<std::filesystem::path> file;
  std::optional<std::string> midi_in;
  double delay = kDefaultDelay;  // seconds, 0 to 2
  std::uint16_t osc_in = kDefaultOscPort;  // 0: no OSC
  bool silent = false;
  bool exclusive = false;
  std::optional<std::string> midi_out;
  SoundArgs sound;
  std::optional<std::filesystem::path> settings;
  // A video made at start (its preset the --preset given with it).
  video_ask::MakeVideoArgs video;
  // No option sets these two: the program's entry, or the plug-in, fills them in.
  std::optional<std::filesystem::path> home;
  std::optional<std::uint32_t> host_rate;  // present: hosted, at this rate
};

// Appends the options, in the order the help shows them, to the window program's arguments.
void add_live_args(std::vector<args::Arg>& args);

// The record from the window program's matches; `home` and `host_rate` are none. A --preset
// given with --make-video is the video's: the sound's preset is then "default".
std::expected<LiveArgs, std::string> read_live_args(const args::Matches& m);

}  // namespace tessaline::live
