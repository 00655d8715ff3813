// What a parsed command line becomes: the record each command receives, its defaults, and the
// render command's own reading of the values it checks.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline/cli/grammar.hpp"

namespace {

using namespace tessaline::cli;
using tessaline::SoundArgs;
using tessaline::args::CommandDef;
using tessaline::args::Matches;
using tessaline::args::parse;
using tessaline::render::Format;

// Runs both stages: parse() matches the words, given without the program name, against the
// definition, and to_cli() turns the matches into a record. If either fails, the failure is noted
// and a PresetsArgs comes back so that there is something to return. A caller that expects another
// record must therefore check the alternative, or let std::get throw.
Command parsed(std::vector<std::string> words) {
  const CommandDef def = cli_definition("1.0.0 (build test)");
  auto m = parse(def, words, "sorvane-cli");
  EXPECT_TRUE(m) << (m ? "" : m.error().text);
  if (!m) return PresetsArgs{};
  auto cli = to_cli(*m);
  EXPECT_TRUE(cli) << (cli ? "" : cli.error());
  return cli ? cli->command : Command{PresetsArgs{}};
}

TEST(Records, RenderDefaults) {
  const auto c = parsed({"render", "song.mid", "-o", "song.flac"});
  ASSERT_TRUE(std::holds_alternative<RenderArgs>(c));
  const auto& r = std::get<RenderArgs>(c);
  EXPECT_EQ(r.input, "song.mid");
  EXPECT_EQ(r.output, "song.flac");
  EXPECT_FALSE(r.legacy);
  EXPECT_EQ(r.threads, 2u);
  EXPECT_EQ(r.rate, 48000u);
  EXPECT_EQ(r.format, Format::F32);
  // Options without a default stay empty, so "not given" can be told apart from any value a user
  // might type.
  EXPECT_FALSE(r.channel);
  EXPECT_FALSE(r.band_level_db);
  EXPECT_EQ(r.vary, 0);
  EXPECT_FALSE(r.vary_seed);
  EXPECT_EQ(r.max_tail, 15.0);
  EXPECT_FALSE(r.normalize);
  EXPECT_FALSE(r.loudness);
  EXPECT_FALSE(r.report);
  EXPECT_FALSE(r.load_report);
  // Compares the whole sound record, so a command line without sound options must leave every
  // field at its own default.
  EXPECT_EQ(r.sound, SoundArgs{});
  EXPECT_EQ(r.sound.quality, tessaline_core::render::QualityLevel::Final);
}

TEST(Records, RenderValuesAsGiven) {
  // The band level is attached with "=" and has spaces around it, which the reader strips. The
  // bytes 0xFF and 0xFE make the two paths invalid as UTF-8.
  const auto c = parsed({"render", "in\xff.mid", "--output=o.wav", "--channel", "16", "--band-level-db= -6 ", "--vary",
                         "30", "--vary-seed", "18446744073709551615", "--format", "s24", "--threads", "0", "--legacy",
                         "--loudness", "-14", "--report", "r.json", "--load-report", "l.json", "-p", "Concert Grand",
                         "--piano", "Upright", "--set", "a=1", "--set", "b=2", "-q", "draft", "--seed", "7", "-v",
                         "--preset-file", "p\xfe.json"});
  ASSERT_TRUE(std::holds_alternative<RenderArgs>(c));
  const auto& r = std::get<RenderArgs>(c);
  // native() gives the stored bytes, which shows that the path was not converted or repaired on
  // the way.
  EXPECT_EQ(r.input.native(), "in\xff.mid");
  EXPECT_EQ(r.channel, 16);
  EXPECT_EQ(r.band_level_db, -6.0f);
  EXPECT_EQ(r.vary, 30);
  // The largest 64-bit value. Reading it through a double or a signed integer would lose it.
  EXPECT_EQ(r.vary_seed, UINT64_MAX);
  EXPECT_EQ(r.format, Format::S24);
  EXPECT_EQ(r.threads, 0u);
  EXPECT_TRUE(r.legacy);
  EXPECT_EQ(r.loudness, -14.0);
  EXPECT_EQ(r.report, std::filesystem::path("r.json"));
  EXPECT_EQ(r.load_report, std::filesystem::path("l.json"));
  EXPECT_EQ(r.sound.preset, "default");  // the alias of the engine's own piano
  EXPECT_EQ(r.sound.piano, "Upright");
  // Repeated options are collected in the order given.
  EXPECT_EQ(r.sound.sets, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(r.sound.quality, tessaline_core::render::QualityLevel::Draft);
  EXPECT_EQ(r.sound.seed, 7u);
  EXPECT_TRUE(r.sound.verbose);
  EXPECT_EQ(r.sound.preset_file->native(), "p\xfe.json");
  EXPECT_FALSE(r.sound.variation);  // only the render command's own check sets it
}

TEST(Records, RenderChecksHandOverTheVariationAndClampTheTail) {
  RenderArgs r;
  r.vary = 30;
  r.vary_seed = 5;
  ASSERT_TRUE(check_render_args(r));
  // The seed comes first and the amount second, the reverse of the order in which the fields are
  // set above.
  EXPECT_EQ(r.sound.variation, (SoundArgs::Variation{5, 30}));
  // The same record is checked again: an amount of 0 must clear the variation left by the first
  // check, even though vary_seed is still 5.
  r.vary = 0;
  ASSERT_TRUE(check_render_args(r));
  EXPECT_FALSE(r.sound.variation);

  // Negative values, NaN and minus infinity all count as no tail, and 600 itself is still
  // accepted. The check passes for each of them, and tail_seconds() gives the value that is used.
  for (const auto& [given, used] : std::vector<std::pair<double, double>>{
           {15, 15}, {-3, 0}, {std::nan(""), 0}, {-INFINITY, 0}, {600, 600}, {0, 0}}) {
    r.max_tail = given;
    EXPECT_TRUE(check_render_args(r)) << given;
    EXPECT_EQ(tail_seconds(r), used) << given;
  }
  // Too long a tail is refused rather than clamped, with status 1, whereas the parser's own errors
  // carry status 2.
  for (double refused : {600.0001, double{INFINITY}}) {
    r.max_tail = refused;
    const auto e = check_render_args(r);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().status, 1);
  }
  // The loop above leaves an infinite tail in the record. Without this reset the rate checks below
  // would fail because of the tail.
  r.max_tail = 15;
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    r.rate = rate;
    EXPECT_TRUE(check_render_args(r));
  }
  r.rate = 0;
  EXPECT_EQ(check_render_args(r).error().message, "unsupported sample rate 0 (use 44100, 48000 or 96000)");
}

TEST(Records, BandLevelReader) {
  // Both limits, -60 and +12, belong to the range.
  EXPECT_EQ(band_level_db("-60"), -60.0f);
  EXPECT_EQ(band_level_db("+12"), 12.0f);
  EXPECT_EQ(band_level_db("\t-6.5 "), -6.5f);
  EXPECT_EQ(band_level_db("0.1"), 0.1f);  // the nearest float
  EXPECT_EQ(band_level_db("12.01").error(), "12.01 dB is outside -60 to +12");
  // The message shows the number that was read, not the text typed: -1e9 comes back written out in
  // full.
  EXPECT_EQ(band_level_db("-1e9").error(), "-1000000000 dB is outside -60 to +12");
  // NaN reads as a number and is refused by the range check. Every ordering comparison with NaN is
  // false, so a check that only asks whether the value is below -60 or above 12 would let it
  // through.
  EXPECT_EQ(band_level_db("NaN").error(), "NaN dB is outside -60 to +12");
  EXPECT_EQ(band_level_db("-inf").error(), "-inf dB is outside -60 to +12");
  // Text that is not a number is quoted back as typed, with its outer spaces kept and the inner
  // quote escaped.
  EXPECT_EQ(band_level_db(" a\"b ").error(), "\" a\\\"b \" is not a number of dB");
  EXPECT_EQ(band_level_db("").error(), "\"\" is not a number of dB");
}

TEST(Records, OtherCommands) {
  const auto room = std::get<RoomArgs>(parsed({"room", "-o", "r.wav"}));
  EXPECT_FALSE(room.kind);
  EXPECT_TRUE(room.sets.empty());
  EXPECT_EQ(room.rate, 48000u);
  EXPECT_EQ(room.seed, 1u);
  // "-or.wav" is the short option with its value attached. Both settings of the same key are kept
  // in order, since nothing is merged at this stage, and a seed of 0 stays 0 instead of falling
  // back to the default of 1.
  const auto room2 = std::get<RoomArgs>(parsed(
      {"room", "--set", "reverb_decay=2.5", "--type", "Hall", "--set", "reverb_decay=3", "-or.wav", "--seed", "0"}));
  EXPECT_EQ(room2.sets, (std::vector<std::string>{"reverb_decay=2.5", "reverb_decay=3"}));
  EXPECT_EQ(room2.kind, "Hall");
  EXPECT_EQ(room2.output, "r.wav");
  EXPECT_EQ(room2.seed, 0u);

  const auto presets = std::get<PresetsArgs>(parsed({"presets"}));
  EXPECT_FALSE(presets.json);
  EXPECT_FALSE(presets.list_json);
  EXPECT_TRUE(std::get<PresetsArgs>(parsed({"presets", "--list-json"})).list_json);
  EXPECT_TRUE(std::get<ParamsArgs>(parsed({"params", "--json"})).json);
  EXPECT_FALSE(std::get<SelectionsArgs>(parsed({"selections"})).json);

  const auto none = std::get<LoudnessArgs>(parsed({"loudness"}));
  EXPECT_TRUE(none.files.empty());
  EXPECT_FALSE(none.to);
  EXPECT_FALSE(none.json);
  // --to takes a separate word that begins with a hyphen as its value. --delay does not, as the
  // last test shows.
  EXPECT_EQ(std::get<LoudnessArgs>(parsed({"loudness", "a.wav", "--to", "-14"})).to, -14.0);
  // Options may stand before and after the files, and the files keep their order.
  const auto many = std::get<LoudnessArgs>(parsed({"loudness", "--to", "-14.5", "a.flac", "b.wav", "--json"}));
  EXPECT_EQ(many.files, (std::vector<std::filesystem::path>{"a.flac", "b.wav"}));
  EXPECT_EQ(many.to, -14.5);
  EXPECT_TRUE(many.json);
}

TEST(Records, ConversionNeedsACommand) {
  // These matches are built by hand to reach errors in to_cli() itself, without going through
  // parse().
  Matches empty;
  EXPECT_EQ(to_cli(empty).error(), "a subcommand is required but one was not provided");
  Matches odd;
  odd.sub_name = "mix";
  odd.sub = std::make_unique<Matches>();
  EXPECT_EQ(to_cli(odd).error(), "the subcommand 'mix' wasn't recognized");
  // A known command whose matches hold no entry for its flag is an error, not a false flag. Plain
  // "presets" converts in the test above, so parse() must supply an entry for flags that were not
  // given.
  Matches bare;
  bare.sub_name = "presets";
  bare.sub = std::make_unique<Matches>();
  EXPECT_EQ(to_cli(bare).error(), "the following required argument was not provided: json");
}

TEST(Records, PlayDefaultsAndOptions) {
  const auto c = parsed({"play", "song.mid"});
  ASSERT_TRUE(std::holds_alternative<PlayArgs>(c));
  const auto& p = std::get<PlayArgs>(c);
  EXPECT_EQ(p.file, std::optional<std::filesystem::path>("song.mid"));
  EXPECT_FALSE(p.midi_in);
  EXPECT_FALSE(p.osc_in);
  EXPECT_FALSE(p.list);
  EXPECT_EQ(p.delay, 0.02);
  EXPECT_FALSE(p.duration);
  EXPECT_EQ(p.volume, 0.0f);
  EXPECT_FALSE(p.silent);
  EXPECT_FALSE(p.exclusive);
  EXPECT_EQ(p.sound.preset, "default");

  // No file is given here, and the parser accepts the live inputs alone. 65535 is the highest port
  // that fits the 16-bit field.
  const auto d = std::get<PlayArgs>(parsed({"play", "--midi-in", "Keys", "--osc-in", "65535", "--volume", "-6",
                                            "--delay=-0.1", "--duration", "2", "--silent", "--exclusive", "-p",
                                            "Trumpet"}));
  EXPECT_EQ(d.midi_in, std::optional<std::string>("Keys"));
  EXPECT_EQ(d.osc_in, std::optional<std::uint16_t>(65535));
  EXPECT_EQ(d.volume, -6.0f);
  EXPECT_EQ(d.delay, -0.1) << "the parser takes it; the command refuses it";
  EXPECT_EQ(d.duration, std::optional<double>(2.0));
  EXPECT_TRUE(d.silent && d.exclusive);
  EXPECT_EQ(d.sound.preset, "Trumpet");
}

TEST(Records, PlayRefusesAPortOutOfRangeAndAHyphenatedDelay) {
  const CommandDef def = cli_definition("1.0.0 (build test)");
  // The first list names its type because the element type of the outer braces cannot be deduced
  // from bare inner braces. 65536 is one past the highest port. "-0.1" as a separate word is
  // refused, although "--delay=-0.1" is taken in the test above.
  for (std::vector<std::string> words : {std::vector<std::string>{"play", "--osc-in", "65536"},
                                         {"play", "--osc-in=-1"}, {"play", "--delay", "-0.1"}}) {
    auto m = parse(def, words, "sorvane-cli");
    // Each case ends with the word at fault, so it serves as the label when a check fails.
    EXPECT_FALSE(m) << words.back();
    if (!m) {
      EXPECT_EQ(m.error().status, 2);
    }
  }
}

}  // namespace
