// The command line as the user meets it: which words are accepted, and the exact texts and exit
// statuses of help, version and usage errors. The render command's input does not exist here, so
// its "cannot read" line tells a command line that parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

// Rows use this text with status 1 as proof that a command line was accepted: parsing and the
// checks of option values come before the input is opened, so a refused line ends with another
// message. The file name is left off because some rows name an input other than song.mid.
constexpr const char* kRenderParsed = "error: cannot read ";

// One row of a table: the arguments without the program name, and what the run must give. Status 2
// marks what the parser refuses, status 1 an error found after parsing, so `--rate 4294967296`
// expects 2 while `--rate 22050` expects 1.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string err_has;  // a part of standard error ("" : standard error must be empty)
};

std::vector<std::string> render(std::vector<std::string> extra) {
  std::vector<std::string> a = {"render", "song.mid", "-o", "song.flac"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// Runs the rows in order and goes on after a failed one, since the checks are EXPECT and not
// ASSERT. `run` is passed in because CliTest::run is protected: this free function may not call it
// through `t`, but a lambda written in a test body, which is a member of a derived class, may.
void check_table(const CliTest& t, const std::vector<Case>& cases, auto run) {
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    // The rows share the same two checks below, so a failure's line number does not tell which row
    // failed; the trace adds the command line. Arguments are joined by blanks without quotes, so
    // one that holds blanks looks like several.
    SCOPED_TRACE("sorvane-cli" + shown);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    // The empty fragment needs its own branch: find("") succeeds at position 0 in whatever text,
    // so the search below would accept an unexpected message.
    if (c.err_has.empty()) EXPECT_EQ(r.err, "");
    else EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
  (void)t;
}

class Grammar : public CliTest {};

// The same help text is expected either way; only the stream and the status differ. Asked for, it
// goes to standard output with 0; with no command it goes to standard error with 2, which keeps it
// out of a pipe.
TEST_F(Grammar, NoArgumentsPrintsTheHelpAsAnError) {
  const Outcome bare = run({});
  const Outcome help = run({"--help"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(bare.err, help.out);
  EXPECT_TRUE(help.out.starts_with(
      "Piano renderer: MIDI in, audio out (offline render or live streaming)\n\nUsage: sorvane-cli <COMMAND>\n"));
  // Every command, in order, with its one-line help.
  std::size_t at = 0;
  // Each search starts just after the previous match, so a command listed out of order is not
  // found. The line break and two blanks in front tie the match to the start of an entry, and the
  // blank after the word keeps it from matching a longer name.
  for (const char* word : {"render ", "video ", "play ", "compare ", "send ", "room ", "presets ", "params ",
                           "loudness ", "selections ", "help "}) {
    const auto found = help.out.find(std::string("\n  ") + word, at);
    // Must stop the test: with npos, `at` would wrap round to 0 and the next word would be
    // searched from the top, losing the order check.
    ASSERT_NE(found, std::string::npos) << word;
    at = found + 1;
  }
  EXPECT_NE(help.out.find("  render      Render a MIDI file to FLAC or WAV\n"), std::string::npos);
}

// The text between "(build " and the closing bracket is left open, so the test holds for whatever
// build is run; only the frame around it is fixed.
TEST_F(Grammar, VersionNamesTheBuild) {
  for (const char* flag : {"-V", "--version"}) {
    const Outcome r = run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("sorvane-cli 1.0.0 (build ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(")\n")) << r.out;
    // The first line break is also the last character, so the output is exactly one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  }
}

TEST_F(Grammar, UsageErrorsHaveTheParsersForm) {
  const Outcome r = run({"mix"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: unrecognized subcommand 'mix'\n\nUsage: sorvane-cli <COMMAND>\n\n"
            "For more information, try '--help'.\n");
  // `--type Off` is given so that `--output` is the only thing lacking, and comparing the whole
  // text shows that nothing else is listed. The usage line is that of the room command here, while
  // an unknown command gets the general one.
  const Outcome missing = run({"room", "--type", "Off"});
  EXPECT_EQ(missing.err,
            "error: the following required arguments were not provided:\n  --output <OUTPUT>\n\n"
            "Usage: sorvane-cli room [OPTIONS] --output <OUTPUT>\n\nFor more information, try '--help'.\n");
}

TEST_F(Grammar, HelpOfEachCommandEndsWithStatusZero) {
  const Outcome by_word = run({"help", "room"});
  const Outcome by_flag = run({"room", "--help"});
  // Help asked for after another complete option still wins: the run ends with the help text and
  // status 0 rather than carrying out the command.
  const Outcome by_short = run({"room", "-o", "x.wav", "-h"});
  EXPECT_EQ(by_word.status, 0);
  EXPECT_EQ(by_flag.status, 0);
  EXPECT_EQ(by_short.status, 0);
  EXPECT_EQ(by_word.out, by_flag.out);
  EXPECT_EQ(by_word.out, by_short.out);
  EXPECT_TRUE(by_word.out.starts_with(
      "Write a reverb type's responses to a WAV file, for measuring\n\n"
      "Usage: sorvane-cli room [OPTIONS] --output <OUTPUT>\n"));
  EXPECT_NE(by_word.out.find("--type <KIND>"), std::string::npos);
  EXPECT_NE(by_word.out.find("--set <KEY=VALUE>"), std::string::npos);
  EXPECT_EQ(run({"help"}).out, run({"--help"}).out);
  // An unknown word after `help` is a usage error; it does not fall back to the general help.
  EXPECT_EQ(run({"help", "mix"}).status, 2);
  const Outcome render_help = run({"render", "--help"});
  EXPECT_EQ(render_help.status, 0);
  EXPECT_NE(render_help.out.find("Usage: sorvane-cli render [OPTIONS] --output <OUTPUT> <INPUT>\n"),
            std::string::npos);
  EXPECT_NE(render_help.out.find("[default: f32] [possible values: f32, s24, s16]"), std::string::npos);
  EXPECT_NE(render_help.out.find("-p, --preset <PRESET>"), std::string::npos);
  EXPECT_NE(render_help.out.find("- regular: Regular quality: about a third of the time of final (high quality)\n"),
            std::string::npos);
}

// A positional the command needs is shown in angle brackets, one it may go without in square ones,
// both in the usage line and in the list of arguments.
TEST_F(Grammar, UsageLinesBracketTheInputsThatMayBeLeftOut) {
  // `argument` starts with a line break and two blanks, so it can match only an entry in the list
  // of arguments and not the usage line, which `usage` covers. For `send` just the end of the
  // usage line is held, leaving the options before it open.
  struct Usage {
    const char* command;
    const char* usage;
    const char* argument;
  };
  for (const Usage& c : {Usage{"render", "Usage: sorvane-cli render [OPTIONS] --output <OUTPUT> <INPUT>\n", "\n  <INPUT>  "},
                         Usage{"send", "<INPUT>\n", "\n  <INPUT>  "},
                         Usage{"play", "Usage: sorvane-cli play [OPTIONS] [FILE]\n", "\n  [FILE]  "},
                         Usage{"loudness", "Usage: sorvane-cli loudness [OPTIONS] [FILES]...\n", "\n  [FILES]...  "}}) {
    const Outcome r = run({c.command, "--help"});
    ASSERT_EQ(r.status, 0) << c.command;
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << c.command << ":\n" << r.out;
    EXPECT_NE(r.out.find(c.argument), std::string::npos) << c.command << ":\n" << r.out;
  }
}

// Help speaks of what this program has: its own name, its own files, no window, and it says which
// options this build ignores.
TEST_F(Grammar, HelpNamesOnlyWhatThisBuildHas) {
  // The help texts are gathered into one string so that a stray word is caught wherever it stands.
  // The expected texts further down therefore show only that some help contains them, not which
  // one.
  std::string all;
  for (const char* word : {"render", "video", "play", "compare", "send", "room", "presets", "params", "loudness",
                           "selections"}) {
    const Outcome r = run({word, "--help"});
    ASSERT_EQ(r.status, 0) << word;
    all += r.out;
  }
  // The general help has to be in as well: the one-line description of `video` checked below is an
  // entry of its command list.
  all += run({"--help"}).out;
  // These are plain, case-sensitive substring searches, so a longer word that contains one of
  // them, such as "windows" for "window", fails the test too.
  for (const char* stray : {"#1", "tools/", "tessaline-cli", "window", "screen", "Wendmark", "Brindlewick",
                            "song site", "player's", "not in this build"})
    EXPECT_EQ(all.find(stray), std::string::npos) << stray;
  // The run of blanks is part of the expected text. Descriptions are lined up in a column, so a
  // change to the option names or the column width can break this check although the wording is
  // the same.
  EXPECT_NE(all.find("--threads <THREADS>              Worker threads for the legacy renderers [default: 2]\n"),
            std::string::npos);
  // The exact render is the piano model's earlier form: its help promises no same sound.
  const std::string legacy =
      "--legacy                         Render the piano with the exact whole-song renderer instead of the "
      "streaming engine: the same piano model in its own, earlier form, close to it but not the same sound "
      "(multi-threaded, much slower)\n";
  EXPECT_NE(all.find(legacy), std::string::npos);
  EXPECT_EQ(all.find("same sound, much slower"), std::string::npos);
  EXPECT_NE(all.find("-q, --quality <QUALITY>              Render quality of the piano (the wind instruments "
                     "ignore it)"),
            std::string::npos);
  EXPECT_NE(all.find("  video       Make a song video of a MIDI file (.mp4: falling notes, the sound at -14 LUFS)\n"),
            std::string::npos);
  EXPECT_NE(all.find("(see `sorvane-cli selections`)"), std::string::npos);
}

// Values: `--channel` refuses 0 and 17 and takes 16; `--rate` refuses 4294967296, which is 2^32;
// `--seed` takes 18446744073709551615 and refuses the next number, 2^64. A band level outside -60
// to +12, NaN included, is refused while parsing (2), but a NaN or infinite loudness parses and is
// refused afterwards (1). `--max-tail` takes 600, -3 and nan, but not 600.5 or inf. Bytes that are
// not UTF-8 are refused in a preset name and accepted in file names.
TEST_F(Grammar, RenderOptions) {
  // Form: `--loudness -14` takes the next word as its value, but `--band-level-db -6` does not, so
  // a negative band level needs the `=` form. After `--`, -weird.mid is a file and not an option.
  // Of two conflicting options, the message names the one given first at its start. Order of
  // checks: with both `--rate 22050` and `--vary 5` the missing seed is reported, so that check
  // runs before the one on the rate. A seed needs `--vary` beside it, and `--vary 0` is enough.
  check_table(*this,
              {
                  {render({}), 1, kRenderParsed},
                  {{"render", "song.mid"}, 2, "not provided:\n  --output <OUTPUT>\n"},
                  {{"render", "-o", "song.flac"}, 2, "not provided:\n  <INPUT>\n"},
                  {{"render", "--output=song.flac", "song.mid"}, 1, kRenderParsed},
                  {{"render", "-osong.flac", "song.mid"}, 1, kRenderParsed},
                  {render({"-V"}), 2, "unexpected argument '-V' found"},
                  {render({"extra.mid"}), 2, "unexpected argument 'extra.mid' found"},
                  {render({"--band-level-db=-60"}), 1, kRenderParsed},
                  {render({"--band-level-db=12"}), 1, kRenderParsed},
                  {render({"--band-level-db= -6 "}), 1, kRenderParsed},
                  {render({"--band-level-db=12.01"}), 2,
                   "invalid value '12.01' for '--band-level-db <BAND_LEVEL_DB>': 12.01 dB is outside -60 to +12\n"},
                  {render({"--band-level-db=abc"}), 2, ": \"abc\" is not a number of dB\n"},
                  {render({"--band-level-db=nan"}), 2, ": NaN dB is outside -60 to +12\n"},
                  {render({"--band-level-db=inf"}), 2, ": inf dB is outside -60 to +12\n"},
                  {render({"--band-level-db", "-6"}), 2,
                   "a value is required for '--band-level-db <BAND_LEVEL_DB>' but none was supplied"},
                  {render({"--channel", "0"}), 2, "invalid value '0' for '--channel <CHANNEL>'"},
                  {render({"--channel", "17"}), 2, "invalid value '17' for '--channel <CHANNEL>'"},
                  {render({"--channel", "16"}), 1, kRenderParsed},
                  {render({"--vary", "101"}), 2, "invalid value '101' for '--vary <VARY>'"},
                  {render({"--vary", "100", "--vary-seed", "7"}), 1, kRenderParsed},
                  {render({"--vary-seed", "5"}), 2, "not provided:\n  --vary <VARY>\n"},
                  {render({"--vary", "0", "--vary-seed", "5"}), 1, kRenderParsed},
                  {render({"--vary", "30"}), 1,
                   "error: --vary needs --vary-seed (the same seed gives the same sound)\n"},
                  {render({"--loudness", "-14"}), 1, kRenderParsed},
                  {render({"--normalize", "-1"}), 1, kRenderParsed},
                  {render({"--normalize", "-x"}), 2, "a value is required for '--normalize <NORMALIZE>'"},
                  {render({"--normalize", "nan"}), 1, "error: --normalize needs a level in dBFS, not NaN\n"},
                  {render({"--normalize=-inf"}), 1, "error: --normalize needs a level in dBFS, not -inf\n"},
                  {render({"--normalize", "12"}), 1, kRenderParsed},
                  {render({"--loudness", "nan"}), 1, "error: --loudness needs a loudness in LUFS, not NaN\n"},
                  {render({"--loudness", "-inf"}), 1, "error: --loudness needs a loudness in LUFS, not -inf\n"},
                  {render({"--loudness=INF"}), 1, "error: --loudness needs a loudness in LUFS, not inf\n"},
                  {render({"--loudness", "-14", "--normalize", "-1"}), 2,
                   "the argument '--loudness <LOUDNESS>' cannot be used with '--normalize <NORMALIZE>'"},
                  {render({"--normalize", "-1", "--loudness", "-14"}), 2,
                   "the argument '--normalize <NORMALIZE>' cannot be used with '--loudness <LOUDNESS>'"},
                  {render({"--format", "S16"}), 2, "invalid value 'S16' for '--format <FORMAT>'"},
                  {render({"--format", "s16"}), 1, kRenderParsed},
                  {render({"--rate", "22050"}), 1,
                   "error: unsupported sample rate 22050 (use 44100, 48000 or 96000)\n"},
                  {render({"--rate", "22050", "--vary", "5"}), 1, "--vary needs --vary-seed"},
                  {render({"--rate", "48000", "--rate", "44100"}), 2,
                   "the argument '--rate <RATE>' cannot be used multiple times"},
                  {render({"--rate", "4294967296"}), 2, "invalid value '4294967296' for '--rate <RATE>'"},
                  {render({"--legacy", "--threads", "0"}), 1, kRenderParsed},
                  {render({"--threads", "-1"}), 2, "a value is required for '--threads <THREADS>'"},
                  {render({"--max-tail=-3"}), 1, kRenderParsed},
                  {render({"--max-tail", "nan"}), 1, kRenderParsed},
                  {render({"--max-tail", "600"}), 1, kRenderParsed},
                  {render({"--max-tail", "600.5"}), 1, "--max-tail takes at most 600 seconds"},
                  {render({"--max-tail", "inf"}), 1, "--max-tail takes at most 600 seconds"},
                  {render({"--max-tail", "ten"}), 2, "invalid value 'ten' for '--max-tail <MAX_TAIL>'"},
                  {render({"-q", "draft", "--seed", "18446744073709551615", "-v"}), 1, kRenderParsed},
                  {render({"--quality", "best"}), 2, "invalid value 'best' for '--quality <QUALITY>'"},
                  {render({"--seed", "18446744073709551616"}), 2, "invalid value '18446744073709551616'"},
                  {render({"--set", "gain=1", "--set", "tone=2", "--curve", "knock=0,0,0,0,0,0,0,1"}), 1,
                   kRenderParsed},
                  {render({"--preset", "a\xff"}), 2, "invalid UTF-8 was detected"},
                  {{"render", "\xff\xfe.mid", "-o", "out\xff.wav"}, 1, kRenderParsed},
                  {render({"--legacy=yes"}), 2, "unexpected value 'yes' for '--legacy' found"},
                  {{"render", "-o", "x.flac", "--", "-weird.mid"}, 1, kRenderParsed},
              },
              [this](const std::vector<std::string>& a) { return run(a); });
}

// `--to` takes whatever word follows, so `--to --json` fails because "--json" is no number, not
// because a value is missing; only at the end of the line is the value missing. `--rate` leaves a
// word with a leading dash alone: `--rate -1` lacks a value, while `--rate=-1` reaches the number
// check and is refused there.
TEST_F(Grammar, ListingAndRoomOptions) {
  // The room rows all carry `-o r.wav`, so the missing-output error cannot hide the one being
  // tested.
  check_table(*this,
              {
                  {{"presets", "--json", "--list-json"}, 2,
                   "the argument '--json' cannot be used with '--list-json'"},
                  {{"presets", "--json", "--json"}, 2, "the argument '--json' cannot be used multiple times"},
                  {{"params", "--verbose"}, 2, "unexpected argument '--verbose' found"},
                  {{"selections", "extra"}, 2, "unexpected argument 'extra' found"},
                  {{"room", "-o", "r.wav", "--rate=-1"}, 2, "invalid value '-1' for '--rate <RATE>'"},
                  {{"room", "-o", "r.wav", "--rate", "4294967296"}, 2, "invalid value '4294967296' for '--rate <RATE>'"},
                  {{"room", "-o", "r.wav", "--rate", "-1"}, 2, "a value is required for '--rate <RATE>'"},
                  {{"room", "-o", "r.wav", "--seed", "x"}, 2, "invalid value 'x' for '--seed <SEED>'"},
                  {{"room", "-o", "r.wav", "--type", "Off", "--type", "Off"}, 2, "cannot be used multiple times"},
                  {{"room", "-o", "r.wav", "-o", "s.wav"}, 2, "cannot be used multiple times"},
                  {{"loudness", "a.wav", "--to", "--json"}, 2, "invalid value '--json' for '--to <TO>'"},
                  {{"loudness", "--to"}, 2, "a value is required for '--to <TO>' but none was supplied"},
              },
              [this](const std::vector<std::string>& a) { return run(a); });
}

}  // namespace
}  // namespace cli_test
