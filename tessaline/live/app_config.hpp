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

// What the front end leaves to the application. Inside a host, the host owns the MIDI ports, the
// output, the transport and the program's life, and the plug-in writes no files of its own.
struct Capabilities {
  bool midi_ports = true;  // MIDI in and out chosen among the machine's ports
  bool osc = true;  // OSC listened for on a UDP port
  bool output_choice = true;  // the sound output and the delay chosen
  bool transport = true;  // a MIDI file opened, played, stopped and moved through: the screen's file row
  bool writes_files = true;  // renders, takes and videos written into the user's folders
  bool quitting = true;  // the program ended from its own window
  // What a plug-in's window and details add of their own.
  bool host_named = false;  // the details name the host, not the output, the delay, MIDI in and OSC
  bool vst_notice = false;  // the VST trademark notice among the About box's credits
  bool guide_in_bundle = false;  // the user guide in the bundle's Resources, found from the code's own module
  bool shaped_by_sliders = false;  // the window's shape follows the slider set; else the whole screen is shown
};

// A plug-in's: everything is the host's.
inline constexpr Capabilities kInHost{.midi_ports = false,
                                      .osc = false,
                                      .output_choice = false,
                                      .transport = false,
                                      .writes_files = false,
                                      .quitting = false,
                                      .host_named = true,
                                      .vst_notice = true,
                                      .guide_in_bundle = true,
                                      .shaped_by_sliders = true};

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
  std::optional<video_ask::Request> video{};
  Capabilities capabilities{};
};

}  // namespace tessaline::live
