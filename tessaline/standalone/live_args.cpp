/*
 * Declares the window program's options, turns their matches into a LiveArgs, and turns that into
 * the configuration the application starts with. The ids given in add_live_args are the keys
 * read_live_args looks up, so the two must change together. The delay and the OSC port carry a
 * reader with the same range that read_live_args applies again when it converts them. The first
 * value that cannot be read ends the reading, and its message is returned.
 */
#include "tessaline/standalone/live_args.hpp"

#include <cmath>
#include <string_view>

#include "tessaline/args/readers.hpp"

namespace tessaline {
namespace {

// A real number from 0 to 2: the player's lead is sized from it, and the settings file keeps no
// other.
std::expected<double, std::string> read_delay(std::string_view word) {
  auto v = args::read_real(word);
  if (!v) return v;
  // The test is a negated "within" so that NaN, which fails both comparisons, is refused too;
  // "below 0 or above 2" would let it through.
  if (!(*v >= 0.0 && *v <= 2.0)) return std::unexpected("not a number of seconds from 0 to 2");
  return *v;
}

}  // namespace

void add_live_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "file", .value_name = "FILE", .help = "MIDI file to start playing"});
  args.push_back({.id = "midi_in",
                  .long_name = "midi-in",
                  .value_name = "MIDI_IN",
                  .help = "MIDI input port to listen to at start (substring of its name); `m` changes it",
                  .text = true});
  args.push_back({.id = "delay",
                  .long_name = "delay",
                  .value_name = "DELAY",
                  .help = "Seconds between a note arriving and being heard (render-ahead buffer); 20 ms, the "
                          "shortest the player takes through the system's mixer (no gaps there on busy songs)",
                  .default_value = "0.02",
                  .reader = [](std::string_view w) -> std::expected<void, std::string> {
                    // This reader only checks: the number is dropped here, and read_live_args
                    // converts the word again.
                    if (auto d = read_delay(w); !d) return std::unexpected(d.error());
                    return {};
                  }});
  args.push_back({.id = "osc_in",
                  .long_name = "osc-in",
                  .value_name = "OSC_IN",
                  .help = "UDP port on this machine to listen on for OSC notes and pedals; 0 = off",
                  .default_value = "9327",
                  .reader = args::whole_reader(0, 65535)});
  args.push_back({.id = "silent", .long_name = "silent", .help = "Render but send the audio nowhere (testing)"});
  args.push_back({.id = "exclusive",
                  .long_name = "exclusive",
                  .help = "Take the sound card for this program alone (an ALSA hw: device, held exclusively): what is "
                          "played is heard sooner and the delay goes down to 15 ms, but no other program sounds on "
                          "that device while the player runs"});
  args.push_back({.id = "midi_out",
                  .long_name = "midi-out",
                  .value_name = "MIDI_OUT",
                  .help = "MIDI output port (its name, or part of it) chosen first in the MIDI out list, where a "
                          "file's notes go instead of to the engine, for another instrument to play (else the one "
                          "chosen last time)",
                  .text = true});
  // The sound options are appended at this point, which puts them between the MIDI output and the
  // settings file in the help.
  add_sound_args(args);
  args.push_back({.id = "settings",
                  .long_name = "settings",
                  .value_name = "FILE",
                  .help = "Keep the choices made between runs (MIDI in and out, the output, the delay, the volume, "
                          "the preset) in this file instead of the usual one "
                          "(`$XDG_CONFIG_HOME/sorvane/settings.json`): a test copy started beside the installed one "
                          "then leaves the installed one's choices as they were (a build under test keeps its own "
                          "choices apart this way). None in a host"});
  video_ask::add_make_video_args(args);
}

// Options that may be absent are fetched with one(), whose null leaves the field empty. The delay,
// the port and the two flags go through need(), whose error is passed on to the caller.
std::expected<LiveArgs, std::string> read_live_args(const args::Matches& m) {
  LiveArgs a;
  if (const std::string* f = m.one("file")) a.file = std::filesystem::path(*f);
  if (const std::string* p = m.one("midi_in")) a.midi_in = *p;
  const auto delay = m.need("delay");
  if (!delay) return std::unexpected(delay.error());
  const auto seconds = read_delay(*delay);
  if (!seconds) return std::unexpected(seconds.error());
  a.delay = *seconds;
  const auto osc = m.need("osc_in");
  if (!osc) return std::unexpected(osc.error());
  const auto port = args::read_whole(*osc, 0, 65535);
  if (!port) return std::unexpected(port.error());
  a.osc_in = static_cast<std::uint16_t>(*port);  // the reader kept it within 0..=65535
  // Each flag is paired with the field it fills. The first pair spells out std::pair so that the
  // list's type can be deduced; the second converts to it. A flag's value arrives as text, and
  // anything but "true" leaves the field false.
  for (const auto& [id, field] : {std::pair{"silent", &a.silent}, {"exclusive", &a.exclusive}}) {
    const auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    *field = *v == "true";
  }
  if (const std::string* p = m.one("midi_out")) a.midi_out = *p;
  auto sound = read_sound_args(m);
  if (!sound) return std::unexpected(sound.error());
  a.sound = std::move(*sound);
  if (const std::string* s = m.one("settings")) a.settings = std::filesystem::path(*s);
  a.video = video_ask::read_make_video_args(m);
  // This has to follow the reading of both the sound and the video options, as it moves a value
  // from one to the other. With --make-video and --preset X, the video gets X and the player
  // starts on "default"; without --preset, both keep what their own readers gave them.
  if (a.video.make_video && m.was_given("preset")) {
    a.video.preset = std::move(a.sound.preset);
    a.sound.preset = "default";
  }
  return a;
}

// Both arguments are taken by value and moved from, so a caller that still needs its record passes
// a copy.
live::AppConfig app_config(LiveArgs args, std::filesystem::path home) {
  live::AppConfig c;
  if (args.silent) {
    c.output = live::OutputKind::Silent;
  } else if (args.exclusive) {
    c.output = live::OutputKind::Exclusive;
  }
  c.delay = args.delay;
  c.home = std::move(home);
  c.osc_port = args.osc_in;
  c.sound = std::move(args.sound);
  c.file = std::move(args.file);
  c.midi_in = std::move(args.midi_in);
  c.midi_out = std::move(args.midi_out);
  c.settings = std::move(args.settings);
  // The request is made from args.video, which none of the moves above has touched.
  c.video = args.video.request();
  return c;
}

}  // namespace tessaline
