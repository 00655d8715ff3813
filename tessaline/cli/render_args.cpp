/*
 * Takes the render command's options from their declaration to a checked record. add_render_args
 * declares them to the parser, read_render_args turns the parser's matches into a RenderArgs, and
 * check_render_args then tests what one value alone cannot show. The ranges are written twice, in
 * the declared readers and where the values are read, and must agree, because several optional
 * values are dereferenced there without a test. check_render_args must run before the sound
 * options are used, since it alone here fills in their variation. tail_seconds gives the tail to
 * use once the checks have passed.
 */
#include "tessaline/cli/render_args.hpp"

#include <cmath>
#include <fmt/format.h>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline/args/readers.hpp"

namespace tessaline::cli {

// Serves twice: the option's reader calls it to vet the typed word, and read_render_args calls it
// again for the value, so both apply one rule.
std::expected<float, std::string> band_level_db(std::string_view text) {
  std::string_view t = text;
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = t.find_first_not_of(blanks);
  // An empty or all-blank text becomes an empty view, because substr with npos as its start would
  // throw. Otherwise both ends are trimmed: for " -6 " first is 1 and the last non-blank is 2, so
  // two characters, "-6", remain.
  t = first == std::string_view::npos ? std::string_view{} : t.substr(first, t.find_last_not_of(blanks) - first + 1);
  const auto v = tessaline_core::util::parse_number(t);
  // The message quotes the text as typed, blanks included, not the trimmed view.
  if (!v) return std::unexpected(tessaline_core::util::debug_text(text) + " is not a number of dB");
  // Written as "not inside" rather than "outside" so that a NaN is refused too: both comparisons
  // are false for it. Exactly -60 and +12 pass; 12.1 does not.
  if (!(*v >= -60.0 && *v <= 12.0))
    return std::unexpected(tessaline_core::util::num_text(*v) + " dB is outside -60 to +12");
  return static_cast<float>(*v);  // within range: the nearest float, no overflow
}

// The ids are the link to read_render_args, which looks the values up by the same strings, so a
// renamed id must change in both places. Options that are required or have a default are read
// there with need, as is the legacy switch; the others are read with one and may be absent.
void add_render_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "input", .value_name = "INPUT", .help = "Input MIDI file", .required = true});
  args.push_back({.id = "output",
                  .long_name = "output",
                  .short_name = 'o',
                  .value_name = "OUTPUT",
                  .help = "Output file: .flac (lossless, about half the size) or .wav",
                  .required = true});
  add_sound_args(args);
  args.push_back({.id = "legacy",
                  .long_name = "legacy",
                  .help = "Render the piano with the exact whole-song renderer instead of the streaming engine: the "
                          "same piano model in its own, earlier form, close to it but not the same sound "
                          "(multi-threaded, much slower)"});
  args.push_back({.id = "threads",
                  .long_name = "threads",
                  .value_name = "THREADS",
                  .help = "Worker threads for the legacy renderers",
                  .default_value = "2",
                  .reader = args::whole_reader(0, SIZE_MAX)});
  // The reader takes any 32-bit whole number; check_render_args narrows it to the three rates, so
  // 22050 is read without error and refused there.
  args.push_back({.id = "rate",
                  .long_name = "rate",
                  .value_name = "RATE",
                  .help = "Sample rate in Hz",
                  .default_value = "48000",
                  .reader = args::whole_reader(0, UINT32_MAX)});
  args.push_back({.id = "format",
                  .long_name = "format",
                  .value_name = "FORMAT",
                  .default_value = "f32",
                  .possible = {"f32", "s24", "s16"}});
  args.push_back({.id = "channel",
                  .long_name = "channel",
                  .value_name = "CHANNEL",
                  .help = "Render only this MIDI channel (1-16)",
                  .reader = args::whole_reader(1, 16)});
  args.push_back({.id = "band_level_db",
                  .long_name = "band-level-db",
                  .value_name = "BAND_LEVEL_DB",
                  .help = "A band's part, limited as Tessaline limits it live: the part's level in the band, dB, into "
                          "Tessaline's live limiter with its volume at 0. The file comes back at that level, limited "
                          "as heard live, for the band to mix at unity. Without it, the part is rendered unlimited at "
                          "its own level",
                  .reader = [](std::string_view w) -> std::expected<void, std::string> {
                    // Only the verdict is passed on here; the converted value is dropped and
                    // worked out again in read_render_args.
                    if (auto r = band_level_db(w); !r) return std::unexpected(r.error());
                    return {};
                  },
                  .text = true});
  args.push_back({.id = "vary",
                  .long_name = "vary",
                  .value_name = "VARY",
                  .help = "Vary the instrument's sound around the preset, 0-100: its ensemble, playing, breath, tone "
                          "and vibrato knobs moved by a draw from --vary-seed: at 40 within what Sorvane's own presets "
                          "use; at 100 each knob anywhere on its whole range (the instrument, section and players "
                          "stay). 0: the preset exactly",
                  .default_value = "0",
                  .reader = args::whole_reader(0, 100)});
  // This entry ties the seed to --vary. The opposite rule, that a variation other than 0 needs a
  // seed, depends on the value of --vary and is tested in check_render_args.
  args.push_back({.id = "vary_seed",
                  .long_name = "vary-seed",
                  .value_name = "VARY_SEED",
                  .help = "The variation's seed (a whole number): the same seed, the same sound. Needed with --vary",
                  .reader = args::whole_reader(0, UINT64_MAX),
                  .requires_given = {"vary"}});
  args.push_back({.id = "max_tail",
                  .long_name = "max-tail",
                  .value_name = "MAX_TAIL",
                  .help = "Maximum decay tail after the last event, seconds",
                  .default_value = "15",
                  .reader = args::real_reader()});
  // The usual levels are negative, such as -1, so the value may begin with a hyphen. Normalize and
  // loudness name each other as conflicts, which leaves at most one of them to set the final gain.
  args.push_back({.id = "normalize",
                  .long_name = "normalize",
                  .value_name = "NORMALIZE",
                  .help = "Peak-normalize the output to this level (dBFS)",
                  .reader = args::real_reader(),
                  .conflicts = {"loudness"},
                  .hyphen = args::Hyphen::Negative});
  args.push_back({.id = "loudness",
                  .long_name = "loudness",
                  .value_name = "LOUDNESS",
                  .help = "Bring the output to this loudness (LUFS; -14 is what the streaming services play at): one "
                          "gain for the whole file, the peaks held under -1 dB true peak by a limiter",
                  .reader = args::real_reader(),
                  .conflicts = {"normalize"},
                  .hyphen = args::Hyphen::Any});
  args.push_back({.id = "report", .long_name = "report", .value_name = "REPORT", .help = "Write a JSON render report"});
  args.push_back({.id = "load_report",
                  .long_name = "load-report",
                  .value_name = "LOAD_REPORT",
                  .help = "Write what each block cost to compute (JSON): the load that playing the song live would "
                          "put on the computer, block by block"});
}

// Stops at the first value that is missing or unreadable and returns its text. Values are judged
// one by one here; how they fit together is left to check_render_args.
std::expected<RenderArgs, std::string> read_render_args(const args::Matches& m) {
  RenderArgs r;
  // For whole numbers that are expected to be present. The upper bound given is no larger than the
  // target type's maximum, so the casts after the calls cannot cut a value short.
  const auto whole = [&](std::string_view id, std::uint64_t hi) -> std::expected<std::uint64_t, std::string> {
    auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    return args::read_whole(*v, 0, hi);
  };
  auto input = m.need("input");
  if (!input) return std::unexpected(input.error());
  r.input = *input;
  auto output = m.need("output");
  if (!output) return std::unexpected(output.error());
  r.output = *output;
  auto sound = read_sound_args(m);
  if (!sound) return std::unexpected(sound.error());
  r.sound = std::move(*sound);
  auto legacy = m.need("legacy");
  if (!legacy) return std::unexpected(legacy.error());
  r.legacy = *legacy == "true";
  auto threads = whole("threads", SIZE_MAX);
  if (!threads) return std::unexpected(threads.error());
  r.threads = static_cast<std::size_t>(*threads);
  auto rate = whole("rate", UINT32_MAX);
  if (!rate) return std::unexpected(rate.error());
  r.rate = static_cast<std::uint32_t>(*rate);
  auto format = m.need("format");
  if (!format) return std::unexpected(format.error());
  // A word other than s16 or s24 ends as F32, so a format added to the declared list needs its own
  // case here or it would be written as 32-bit float without a message.
  r.format = *format == "s16" ? render::Format::S16 : *format == "s24" ? render::Format::S24 : render::Format::F32;
  // The result is dereferenced untested, which holds only while the declared reader has the same
  // range, 1 to 16. The band level, the seed and the real numbers below rely on their readers in
  // the same way.
  if (const std::string* c = m.one("channel")) r.channel = static_cast<std::uint8_t>(*args::read_whole(*c, 1, 16));
  if (const std::string* b = m.one("band_level_db")) r.band_level_db = *band_level_db(*b);
  auto vary = whole("vary", 100);
  if (!vary) return std::unexpected(vary.error());
  r.vary = static_cast<std::uint8_t>(*vary);
  if (const std::string* s = m.one("vary_seed")) r.vary_seed = *args::read_whole(*s, 0, UINT64_MAX);
  auto tail = m.need("max_tail");
  if (!tail) return std::unexpected(tail.error());
  r.max_tail = *args::read_real(*tail);
  if (const std::string* v = m.one("normalize")) r.normalize = *args::read_real(*v);
  if (const std::string* v = m.one("loudness")) r.loudness = *args::read_real(*v);
  if (const std::string* v = m.one("report")) r.report = std::filesystem::path(*v);
  if (const std::string* v = m.one("load_report")) r.load_report = std::filesystem::path(*v);
  return r;
}

// Changes the record as well as testing it: the variation is written into the sound options. The
// first failing check ends it, with the code 1.
std::expected<void, render::RenderFailure> check_render_args(RenderArgs& args) {
  if (args.vary != 0 && !args.vary_seed)
    return std::unexpected(render::RenderFailure{1, "--vary needs --vary-seed (the same seed gives the same sound)"});
  // Cleared first, so that the sound options hold a variation only when this record asks for one.
  // With --vary 0 and a seed of 7 there is none, and the seed has no effect.
  args.sound.variation.reset();
  if (args.vary != 0) args.sound.variation = SoundArgs::Variation{*args.vary_seed, args.vary};
  if (args.rate != 44100 && args.rate != 48000 && args.rate != 96000)
    return std::unexpected(
        render::RenderFailure{1, fmt::format("unsupported sample rate {} (use 44100, 48000 or 96000)", args.rate)});
  // An endless tail would render until memory runs out; one far beyond any decay only wastes it.
  if (args.max_tail > kMaxTailLimit)
    return std::unexpected(render::RenderFailure{
        1, fmt::format("a tail of {} s is too long (--max-tail takes at most {} seconds)",
                       tessaline_core::util::num_text(args.max_tail), tessaline_core::util::num_text(kMaxTailLimit))});
  // A level that is not a number, or is endless, would write a file of NaN or infinite samples.
  if (args.normalize && !std::isfinite(*args.normalize))
    return std::unexpected(render::RenderFailure{1, fmt::format("--normalize needs a level in dBFS, not {}",
                                                        tessaline_core::util::num_text(*args.normalize))});
  if (args.loudness && !std::isfinite(*args.loudness))
    return std::unexpected(render::RenderFailure{1, fmt::format("--loudness needs a loudness in LUFS, not {}",
                                                        tessaline_core::util::num_text(*args.loudness))});
  return {};
}

// The comparison is false for NaN, so it gives 0 just as -3 does, while 2.5 stays 2.5. NaN gets
// this far because the limit check above is also false for it; use this in place of max_tail
// wherever a length is computed.
double tail_seconds(const RenderArgs& args) { return args.max_tail > 0.0 ? args.max_tail : 0.0; }

}  // namespace tessaline::cli
