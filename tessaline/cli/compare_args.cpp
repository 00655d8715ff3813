/*
 * Declares the compare command's options for the parser and turns the parsed matches into the
 * comparison's record. The two functions are joined only by the id strings: an id changed in
 * add_compare_args must change in read_compare_args too, and the compiler will not notice a
 * mismatch. Reading stops at the first required value that is missing and passes on its message.
 */
#include "tessaline/cli/compare_args.hpp"

namespace tessaline::cli {

void add_compare_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "paths",
                  .value_name = "PATHS",
                  .help = "Audio files (.flac, .wav) or folders of them",
                  .required = true,
                  .repeatable = true});
  args.push_back({.id = "no_match",
                  .long_name = "no-match",
                  .help = "Play the files at their own levels instead of matching their loudness"});
  args.push_back({.id = "list",
                  .long_name = "list",
                  .help = "List the pieces and versions (length, gain applied to match loudness) and exit"});
  args.push_back({.id = "origin",
                  .long_name = "origin",
                  .value_name = "ORIGIN",
                  .help = "Start with the origin at this time (seconds, or minutes:seconds such as 1:04.2)",
                  .text = true});
  args.push_back({.id = "midi_out",
                  .long_name = "midi-out",
                  .value_name = "MIDI_OUT",
                  .help = "MIDI output port (part of its name) for the \"MIDI out\" version of pieces whose MIDI "
                          "file lies beside the renders",
                  .default_value = compare::kDefaultMidiOut,
                  .text = true});
  args.push_back({.id = "no_midi", .long_name = "no-midi", .help = "No \"MIDI out\" version"});
}

std::expected<compare::CompareArgs, std::string> read_compare_args(const args::Matches& m) {
  compare::CompareArgs a;
  for (const auto& p : m.all("paths")) a.paths.emplace_back(p);
  // Only the first entry spells out std::pair; the list's type is deduced from it and the others
  // convert. A new switch needs an entry here and one in add_compare_args.
  for (const auto& [id, field] : {std::pair{"no_match", &a.no_match}, {"list", &a.list}, {"no_midi", &a.no_midi}}) {
    auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    *field = *v == "true";
  }
  // Origin has no default, so its absence is no error and leaves the record's own initial value.
  if (const std::string* o = m.one("origin")) a.origin = *o;
  auto port = m.need("midi_out");
  if (!port) return std::unexpected(port.error());
  a.midi_out = *port;
  return a;
}

}  // namespace tessaline::cli
