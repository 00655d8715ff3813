/*
 * Declares the sound options shared by the programs and reads them back from a parsed command line
 * into a SoundArgs record. The two functions are tied by the id strings: each value is looked up
 * under the id its option was added with, so an id must change in both. Preset names, list
 * choices, overrides and curves are carried over as text and resolved later, when chosen() and
 * adjust() use the record. Quality, seed and verbosity are turned into their own types here.
 */
#include "tessaline/sound/sound_args.hpp"

#include "tessaline/args/readers.hpp"
#include "tessaline/presets/engine_presets.hpp"

namespace tessaline {

// Appends after whatever the vector already holds, so a command may put options of its own before
// or after this block.
void add_sound_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "preset",
                  .long_name = "preset",
                  .short_name = 'p',
                  .value_name = "PRESET",
                  .help = "Built-in preset (\"Horn Section\", or another of `sorvane-cli presets`; `default`, every "
                          "preset's base, is the engine's own piano)",
                  .default_value = "default",
                  .text = true});
  args.push_back({.id = "preset_file",
                  .long_name = "preset-file",
                  .value_name = "PRESET_FILE",
                  .help = "Preset file (JSON: {\"base\": \"<preset>\", \"params\": {\"name\": value, ...}}); applied "
                          "after --preset (or the file's base) and before --set"});
  // This option and the two after it have no default: adjust() skips a list whose name is absent,
  // which leaves the preset's own values standing.
  args.push_back({.id = "piano",
                  .long_name = "piano",
                  .value_name = "PIANO",
                  .help = "A choice of the Piano list (see `sorvane-cli selections`): sets the Build and Character "
                          "knobs. The three lists apply after the preset and before --set",
                  .text = true});
  args.push_back({.id = "style",
                  .long_name = "style",
                  .value_name = "STYLE",
                  .help = "A choice of the Style list: sets the Hammer, Strike, Strings, Sustain and Body knobs",
                  .text = true});
  args.push_back({.id = "space",
                  .long_name = "space",
                  .value_name = "SPACE",
                  .help = "A choice of the Space list: sets the microphones and the reverb",
                  .text = true});
  // Key and value stay one string here; adjust() hands it whole to apply_override, so a bad key is
  // reported there and not while the command line is read.
  args.push_back({.id = "sets",
                  .long_name = "set",
                  .value_name = "KEY=VALUE",
                  .help = "Override a preset parameter (key=value); repeatable",
                  .repeatable = true,
                  .text = true});
  args.push_back({.id = "curves",
                  .long_name = "curve",
                  .value_name = "KNOB=B1,...,B8",
                  .help = "A knob's curve along the keyboard: eight bars, on C1 to C8, each the knob's shift on the "
                          "keys there (hardness, aftersound, sustain, velocity_brightness, knock); repeatable",
                  .repeatable = true,
                  .text = true});
  // The default repeats the one in SoundArgs, as does that of the seed, so a record filled by hand
  // and one read from an empty command line agree. Change them together.
  args.push_back({.id = "quality",
                  .long_name = "quality",
                  .short_name = 'q',
                  .value_name = "QUALITY",
                  .help = "Render quality of the piano (the wind instruments ignore it)",
                  .default_value = "final",
                  .possible = {"draft", "regular", "final"},
                  .possible_help = {{"regular", "Regular quality: about a third of the time of final (high quality)"}}});
  // The whole unsigned 64-bit range is accepted, 0 included.
  args.push_back({.id = "seed",
                  .long_name = "seed",
                  .value_name = "SEED",
                  .help = "Seed for randomized variation (tuning scatter, body modes)",
                  .default_value = "1",
                  .reader = args::whole_reader(0, UINT64_MAX)});
  args.push_back({.id = "verbose", .long_name = "verbose", .short_name = 'v'});
}

namespace {
// Copies the string out, so the record does not depend on the matches living on. An option not
// given becomes an empty optional, which differs from one given with an empty text.
std::optional<std::string> opt(const args::Matches& m, std::string_view id) {
  if (const std::string* v = m.one(id)) return *v;
  return std::nullopt;
}
}  // namespace

// The first value that cannot be had or read ends it with its error; no partly filled record is
// returned. The variation stays empty.
std::expected<SoundArgs, std::string> read_sound_args(const args::Matches& m) {
  SoundArgs s;
  const auto preset = m.need("preset");
  if (!preset) return std::unexpected(preset.error());
  s.preset = tessaline::preset_id(*preset);
  if (auto f = opt(m, "preset_file")) s.preset_file = std::filesystem::path(*f);
  s.piano = opt(m, "piano");
  s.style = opt(m, "style");
  s.space = opt(m, "space");
  // Repeated values keep the order in which the matches hold them, and adjust() applies them in
  // that order, so with two --set of one key the later is applied last.
  for (const auto& v : m.all("sets")) s.sets.push_back(v);
  for (const auto& v : m.all("curves")) s.curves.push_back(v);
  const auto q = m.need("quality");
  if (!q) return std::unexpected(q.error());
  using tessaline_core::render::QualityLevel;
  // Whatever is neither "draft" nor "regular" becomes Final. A further quality in the option's
  // list needs a case here too, or it would render as Final without a word.
  s.quality = *q == "draft" ? QualityLevel::Draft : *q == "regular" ? QualityLevel::Regular : QualityLevel::Final;
  const auto seed = m.need("seed");
  if (!seed) return std::unexpected(seed.error());
  // The match holds text, so the number is read here again, with the same bounds as the option's
  // reader; the two pairs of bounds belong together.
  auto sv = args::read_whole(*seed, 0, UINT64_MAX);
  if (!sv) return std::unexpected(sv.error());
  s.seed = *sv;
  const auto verbose = m.need("verbose");
  if (!verbose) return std::unexpected(verbose.error());
  s.verbose = *verbose == "true";
  return s;
}

}  // namespace tessaline
