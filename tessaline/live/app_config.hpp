#pragma once
// What a front end starts the application with. The stand-alone program fills it from its
// command line, the plug-in from what its host gives; the application reads no argument text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tessaline/player/output.hpp"
#include "tessaline/sound/sound_args.hpp"
#include "tessaline/video_ask/request.hpp"

namespace tessaline::live {

using OutputKind = player::OutputKind;

inline constexpr double kDefaultDelay = 0.02;
inline constexpr std::uint16_t kDefaultOscPort = 9327;

struct AppConfig {
  // The output asked for; none: the one the settings file keeps (shared unless it says exclusive).
  std::optional<OutputKind> output{};
  std::uint32_t host_rate = 0;  // with OutputKind::Host, the host's rate; a device gives its own
  // Seconds, 0 to 2, between a note arriving and being heard; left at the default, the settings
  // file's delay applies.
  double delay = kDefaultDelay;
  std::filesystem::path home{};  // empty: the working folder
  std::uint16_t osc_port = kDefaultOscPort;  // 0: no OSC; a host listens on none
  SoundArgs sound{};  // the first sound
  std::optional<std::filesystem::path> file{};  // a MIDI file played at start
  std::optional<std::string> midi_in{};  // a MIDI input listened to at start (part of its name)
  std::optional<std::string> midi_out{};  // the MIDI output chosen first (else the one kept)
  // The file the choices are kept in instead of the usual one; a host keeps none.
  std::optional<std::filesystem::path> settings{};
  // A video made in the background from the first tick; a host makes none.
  std::optional<video::hand::Request> video{};
};

}  // namespace tessaline::live
