/*
 * Defines the play command's options and converts their matched text into a PlayArgs. The two
 * functions are tied together by the id strings, so an id changed in one must change in the other.
 * Number readers attached to the options in add_play_args come first; read_play_args then reads
 * the same text again and dereferences the result without a check, so the two must accept the same
 * input. Range checks on delay, duration and volume are left to the command.
 */
#include "tessaline/cli/play_args.hpp"

#include <cmath>
#include <limits>

#include "tessaline/args/readers.hpp"

namespace tessaline::cli {

void add_play_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "file", .value_name = "FILE", .help = "MIDI file to play (streamed in real time, as if it arrived live)"});
  args.push_back({.id = "midi_in",
                  .long_name = "midi-in",
                  .value_name = "MIDI_IN",
                  .help = "MIDI input port to listen to (case-insensitive substring of its name)"});
  // The bounds are those of a 16-bit port number and must match the ones used when the value is
  // read back.
  args.push_back({.id = "osc_in",
                  .long_name = "osc-in",
                  .value_name = "OSC_IN",
                  .help = "UDP port on this machine to listen on for OSC notes and pedals",
                  .reader = args::whole_reader(0, 65535)});
  args.push_back({.id = "list", .long_name = "list", .help = "List MIDI input ports, then exit"});
  // The default is text and goes through the same conversion as typed input; PlayArgs repeats it
  // as 0.02, so change both together.
  args.push_back({.id = "delay",
                  .long_name = "delay",
                  .value_name = "DELAY",
                  .help = "Seconds between a note arriving and being heard (render-ahead buffer)",
                  .default_value = "0.02",
                  .reader = args::real_reader()});
  // No default: an absent option leaves the field empty, which the command takes as no time limit.
  args.push_back({.id = "duration",
                  .long_name = "duration",
                  .value_name = "DURATION",
                  .help = "Stop after this many seconds (MIDI input mode runs until closed otherwise)",
                  .reader = args::real_reader()});
  // The hyphen setting is there because a volume may be negative, as in -6.
  args.push_back({.id = "volume",
                  .long_name = "volume",
                  .value_name = "VOLUME",
                  .help = "Output volume in dB ahead of the limiter (0 = as the engine renders; the limiter keeps "
                          "raised peaks from clipping)",
                  .default_value = "0",
                  .reader = args::real_reader(),
                  .hyphen = args::Hyphen::Any});
  args.push_back({.id = "silent", .long_name = "silent", .help = "Render but send the audio nowhere (testing)"});
  args.push_back({.id = "exclusive",
                  .long_name = "exclusive",
                  .help = "Take the sound card for this program alone (ALSA's hw: device, held exclusively): a "
                          "shorter delay, and no other program sounds on it meanwhile"});
  add_sound_args(args);
}

std::expected<PlayArgs, std::string> read_play_args(const args::Matches& m) {
  PlayArgs a;
  if (const std::string* f = m.one("file")) a.file = std::filesystem::path(*f);
  if (const std::string* p = m.one("midi_in")) a.midi_in = *p;
  // The narrowing cast loses nothing because the value lies within 0 to 65535.
  if (const std::string* o = m.one("osc_in")) a.osc_in = static_cast<std::uint16_t>(*args::read_whole(*o, 0, 65535));
  // Pairs each flag's id with the address of its field. Flags arrive as text, and only "true" sets
  // one.
  for (const auto& [id, field] : {std::pair{"list", &a.list}, {"silent", &a.silent}, {"exclusive", &a.exclusive}}) {
    auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    *field = *v == "true";
  }
  auto delay = m.need("delay");
  if (!delay) return std::unexpected(delay.error());
  a.delay = *args::read_real(*delay);
  if (const std::string* d = m.one("duration")) a.duration = *args::read_real(*d);
  auto volume = m.need("volume");
  if (!volume) return std::unexpected(volume.error());
  // Beyond the float range is infinite (then refused by the command), never a bare cast.
  const double v = *args::read_real(*volume);
  // For example, -6 is cast as it is, while 1e39 becomes +infinity and -1e39 -infinity. NaN is
  // tested first because it compares false with the float maximum and would otherwise reach the
  // last branch.
  a.volume = std::isnan(v) ? std::numeric_limits<float>::quiet_NaN()
             : std::fabs(v) > std::numeric_limits<float>::max() ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v > 0 ? 1 : -1))
                                                                 : static_cast<float>(v);
  // Reads the options that add_sound_args appended to the same list.
  auto sound = read_sound_args(m);
  if (!sound) return std::unexpected(sound.error());
  a.sound = std::move(*sound);
  return a;
}

}  // namespace tessaline::cli
