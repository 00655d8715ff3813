// The stand-alone program's command line: what each option puts into the record, what the
// parser refuses, the help it shows, and the application's configuration made from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/standalone/live_args.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline::LiveArgs;
using tessaline::live::OutputKind;

// Builds a fresh definition on each call, its options all from `add_live_args`, so that `parsed`
// and `help` work on the same command line.
tessaline::args::CommandDef window_program() {
  tessaline::args::CommandDef def{.name = "sorvane", .about = "Sorvane"};
  tessaline::add_live_args(def.args);
  return def;
}

// Runs the words through two stages: `parse` matches them against the definition, then
// `read_live_args` turns the matches into the record. Either may fail, and both failures come back
// as a plain string, so a test need not know which one refused.
std::expected<LiveArgs, std::string> parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "sorvane");
  const auto def = window_program();
  // The program's name, put in front like an argv[0], is left out again here: the parser gets just
  // the caller's words, an empty span for `parsed({})`.
  auto m = tessaline::args::parse(def, std::span(words).subspan(1), "sorvane");
  if (!m) return std::unexpected(m.error().text);
  return tessaline::read_live_args(*m);
}

std::string help() { return tessaline::args::help_text(window_program(), {}, "sorvane"); }

TEST(LiveArgs, NoOptionsGiveTheDefaults) {
  const auto a = parsed({});
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->file, std::nullopt);
  EXPECT_EQ(a->midi_in, std::nullopt);
  EXPECT_EQ(a->delay, 0.02);
  EXPECT_EQ(a->osc_in, 9327);
  EXPECT_FALSE(a->silent);
  EXPECT_FALSE(a->exclusive);
  EXPECT_EQ(a->midi_out, std::nullopt);
  EXPECT_EQ(a->sound, tessaline::SoundArgs{});
  EXPECT_EQ(a->settings, std::nullopt);
  // Given as its default, the delay is the same record: a kept delay still applies then.
  const auto same = parsed({"--delay", "0.02"});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->delay, a->delay);
}

TEST(LiveArgs, EachOptionFillsItsField) {
  // The byte 0xff never occurs in UTF-8. The escape ends at the dot, which is no hex digit; a
  // letter from a to f in its place would be read into it.
  const auto a = parsed({"song\xff.mid", "--midi-in", "Keys", "--delay", "0.05", "--osc-in", "0", "--silent",
                         "--exclusive", "--midi-out", "Piano Out", "--settings", "/tmp/test settings.json",
                         "--preset", "Horn Section", "--space", "Hall", "--set", "a=1", "--set", "b=2", "--seed",
                         "7", "-q", "draft"});
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->file, fs::path("song\xff.mid"));  // a path need not be UTF-8
  EXPECT_EQ(a->midi_in, "Keys");
  EXPECT_EQ(a->delay, 0.05);
  EXPECT_EQ(a->osc_in, 0) << "0 is off, not the default port";
  EXPECT_TRUE(a->silent);
  EXPECT_TRUE(a->exclusive) << "both are kept; silent wins when the output is chosen";
  EXPECT_EQ(a->midi_out, "Piano Out");
  EXPECT_EQ(a->settings, fs::path("/tmp/test settings.json"));
  EXPECT_EQ(a->sound.preset, "Horn Section");
  EXPECT_EQ(a->sound.space, "Hall");
  // A repeated `--set` adds to the list, in the order given.
  EXPECT_EQ(a->sound.sets, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(a->sound.seed, 7u);
  EXPECT_EQ(a->sound.quality, tessaline_core::render::QualityLevel::Draft);

  // Both numbers are checked for each row, so a row that gives one option also shows that the
  // other kept its default, 0.02 or 9327.
  struct Edge {
    std::vector<std::string> words;
    double delay;
    std::uint16_t osc;
  };
  // Both ends of the delay's range are allowed, 0 and 2, and 65535 is the highest port a 16-bit
  // field holds. A value may be joined with an equals sign, and a leading plus and an exponent are
  // read: +0.5e-1 is 0.05.
  for (const Edge& e : {Edge{{"--delay", "0"}, 0.0, 9327}, Edge{{"--delay=2"}, 2.0, 9327},
                        Edge{{"--delay", "+0.5e-1"}, 0.05, 9327}, Edge{{"--osc-in", "65535"}, 0.02, 65535},
                        Edge{{"--osc-in", "+1"}, 0.02, 1}}) {
    const auto r = parsed(e.words);
    ASSERT_TRUE(r) << e.words[0] << ": " << r.error();
    EXPECT_EQ(r->delay, e.delay) << e.words.back();
    EXPECT_EQ(r->osc_in, e.osc) << e.words.back();
  }
}

TEST(LiveArgs, MalformedValuesAreRefusedByTheParser) {
  // `says` is looked for inside the message, so a row may hold just the part that matters, such as
  // the reason without the option's name.
  struct Case {
    std::vector<std::string> words;
    std::string says;
  };
  // A separate `-1` is not taken as the port's value, hence the complaint that a value is
  // required; joined, as in `--delay=-0.01`, the negative number does reach the range check. 2.001
  // lies just past the end that 2 still meets, and nan has its own row because it compares false
  // with both ends.
  const Case cases[] = {
      {{"--osc-in", "70000"}, "invalid value '70000' for '--osc-in <OSC_IN>': 70000 is not in 0..=65535"},
      {{"--osc-in", "-1"}, "a value is required for '--osc-in <OSC_IN>'"},
      {{"--osc-in", "port"}, "invalid digit found in string"},
      {{"--delay", "soon"}, "invalid value 'soon' for '--delay <DELAY>': invalid float literal"},
      {{"--delay", ""}, "cannot parse float from empty string"},
      // Not a delay the player can be given: it sizes how far ahead the sound is made.
      {{"--delay", "nan"}, "invalid value 'nan' for '--delay <DELAY>': not a number of seconds from 0 to 2"},
      {{"--delay", "inf"}, "not a number of seconds from 0 to 2"},
      {{"--delay", "2.001"}, "not a number of seconds from 0 to 2"},
      {{"--delay=-0.01"}, "not a number of seconds from 0 to 2"},
      {{"--midi-out", "Port\xff"}, "invalid UTF-8 was detected"},
      {{"a.mid", "b.mid"}, "unexpected argument 'b.mid'"},
      {{"--seed", "x"}, "--seed"},
      // The window makes no videos yet: the video options are not there.
      {{"--video"}, "unexpected argument '--video'"},
  };
  for (const Case& c : cases) {
    const auto r = parsed(c.words);
    // Ends the test if the words were accepted: `error()` may not be read from an expected that
    // holds a value.
    ASSERT_FALSE(r) << c.words[0];
    EXPECT_NE(r.error().find("error: "), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
  }
}

TEST(LiveArgs, HelpNamesTheOptionsInOrderWithTheirTexts) {
  const std::string h = help();
  // `at` is where the last item was found, and the next search starts there, so an item that
  // stands too early counts as missing. Literals with no comma between them are one item, which
  // the help must hold unbroken. `--set` also matches the start of `--settings`, but `--curve`
  // would then have to follow that point.
  std::size_t at = 0;
  for (const char* item :
       {"Usage: sorvane [OPTIONS] [FILE]\n",
        "[FILE]  MIDI file to start playing",
        "--midi-in <MIDI_IN>",
        "MIDI input port to listen to at start (substring of its name); `m` changes it",
        "--delay <DELAY>",
        "Seconds between a note arriving and being heard (render-ahead buffer); 20 ms, the shortest the player takes "
        "through the system's mixer (no gaps there on busy songs) [default: 0.02]",
        "--osc-in <OSC_IN>",
        "UDP port on this machine to listen on for OSC notes and pedals; 0 = off [default: 9327]",
        "--silent", "Render but send the audio nowhere (testing)",
        "--exclusive", "Take the sound card for this program alone",
        "what is played is heard sooner and the delay goes down to 15 ms, but no other program sounds on that "
        "device while the player runs",
        "--midi-out <MIDI_OUT>",
        "MIDI output port (its name, or part of it) chosen first in the MIDI out list, where a file's notes go "
        "instead of to the engine, for another instrument to play (else the one chosen last time)",
        "--preset <PRESET>", "--preset-file", "--piano", "--style", "--space", "--set", "--curve", "--quality",
        "--seed", "--verbose",
        "--settings <FILE>",
        "Keep the choices made between runs (MIDI in and out, the output, the delay, the volume, the preset) in this "
        "file instead of the usual one (`$XDG_CONFIG_HOME/sorvane/settings.json`): a test copy started beside the "
        "installed one then leaves the installed one's choices as they were (",
        "). None in a host\n"}) {
    const std::size_t found = h.find(item, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << item << "\n" << h;
    at = found;
  }
  // Searched from the start of the help, not from `at`: these words may stand nowhere in it.
  for (const char* gone : {"Windows", "docs/osc.md", "APPDATA", "Quillmere"})
    EXPECT_EQ(h.find(gone), std::string::npos) << gone;
}

TEST(LiveArgs, TheConfigurationCarriesEveryOptionAndTheHome) {
  const auto a = parsed({"song.mid", "--midi-in", "Keys", "--delay", "0.05", "--osc-in", "0", "--midi-out", "Piano Out",
                         "--settings", "/tmp/kept.json", "--preset", "Horn Section", "--seed", "7"});
  ASSERT_TRUE(a) << a.error();
  const auto c = tessaline::app_config(*a, "/home/x/Sorvane");
  EXPECT_EQ(c.output, std::nullopt) << "neither option: the settings file chooses";
  EXPECT_EQ(c.host_rate, 0u);
  EXPECT_EQ(c.file, fs::path("song.mid"));
  EXPECT_EQ(c.midi_in, "Keys");
  EXPECT_EQ(c.delay, 0.05);
  EXPECT_EQ(c.osc_port, 0);
  EXPECT_EQ(c.midi_out, "Piano Out");
  EXPECT_EQ(c.settings, fs::path("/tmp/kept.json"));
  EXPECT_EQ(c.sound, a->sound);
  EXPECT_EQ(c.home, fs::path("/home/x/Sorvane"));
  EXPECT_FALSE(c.video);

  struct Case {
    std::vector<std::string> words;
    std::optional<OutputKind> output;
  };
  // The record keeps both flags when both are given; `app_config` makes the one choice, and it is
  // Silent.
  for (const Case& k : {Case{{"--silent"}, OutputKind::Silent}, Case{{"--exclusive"}, OutputKind::Exclusive},
                        Case{{"--exclusive", "--silent"}, OutputKind::Silent}}) {
    const auto r = parsed(k.words);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(tessaline::app_config(*r, {}).output, k.output) << k.words.size();
  }
}

// A --preset given with --make-video is the video's; the sound starts from the default.
TEST(LiveArgs, APresetGivenWithMakeVideoGoesToTheVideo) {
  const auto v = parsed({"--make-video", "song.mid", "--preset", "Trumpet", "--end-card", "off"});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->video.preset, "Trumpet");
  EXPECT_EQ(v->sound.preset, "default");
  const auto c = tessaline::app_config(*v, {});
  // An ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(c.video);
  EXPECT_EQ(c.video->midi, fs::path("song.mid"));
  EXPECT_EQ(c.video->preset, "Trumpet");
  EXPECT_EQ(c.sound.preset, "default");
  // The counterpart: without `--make-video` the same `--preset` goes to the sound, and the
  // configuration holds no video.
  const auto plain = parsed({"--preset", "Trumpet"});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->sound.preset, "Trumpet");
  EXPECT_FALSE(tessaline::app_config(*plain, {}).video);
}

}  // namespace
