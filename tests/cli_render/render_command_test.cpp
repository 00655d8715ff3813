// The render command end to end: the real program on small songs, its files checked by flac, sox
// and our loudness measures, its report read back, its statuses and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tessaline-core/loudness/measures.hpp"
#include "tests/cli_render/render_fixture.hpp"

namespace cli_render_test {
namespace {

using cli_test::Outcome;
using cli_test::slurp;

// Runs the real render program on small songs under root() and checks what it leaves: exit status,
// standard error, audio files and JSON reports. Most tests go from run() to the files, which are
// read raw with slurp, as samples with decode, or through soxi and flac. le32 reads a
// little-endian header field from such raw bytes. It goes through unsigned char because a plain
// char of 0x80 or more may be negative and would set the higher bits too; at + 3 must lie within
// the string, so callers check the size first.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

TEST_F(RenderTest, LevelledFlacMeetsTargetUnderPeakCeilingAndReportsInOrder) {
  const Outcome r = run(tune_args("song.flac", {"--loudness", "-14", "--report", "song.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("-14.0 LUFS, true peak"), std::string::npos) << r.err;
  // The marker is echoed only when flac exits with 0, so finding it stands in for the exit status
  // that shell() does not give here.
  EXPECT_NE(shell("flac -t song.flac 2>&1 && echo tested").find("tested"), std::string::npos);
  EXPECT_EQ(shell("soxi -r song.flac"), "48000\n");
  EXPECT_EQ(shell("soxi -c song.flac"), "2\n");
  EXPECT_EQ(shell("soxi -b song.flac"), "24\n");

  const Stereo s = decode("song.flac");
  // More than a second of audio, so the loudness measure below has something to work on.
  ASSERT_GT(s.left.size(), 48000u);
  // Measured on the decoded file rather than taken from the report: the ceiling is -1 dB, with
  // 0.05 dB of slack.
  EXPECT_LE(tessaline_core::loudness::true_peak_db(s.left, s.right), -1.0 + 0.05);
  EXPECT_NEAR(tessaline_core::loudness::integrated(s.left, s.right, 48000.0), -14.0, 0.5);

  const std::string text = slurp(root() / "song.json");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\n  \"input\": "), std::string::npos) << "two blanks of indent";
  // ordered_json keeps the keys as they stand in the file. Plain nlohmann::json sorts them, and
  // the order checks below would then say nothing about the file.
  const auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"input", "output", "preset", "quality", "sample_rate", "params", "stats",
                                            "render_seconds", "realtime_factor", "normalized_gain_db", "warnings"}));
  EXPECT_EQ(doc["output"], "song.flac");
  EXPECT_EQ(doc["preset"], "Big Band");
  EXPECT_EQ(doc["quality"], "final");
  EXPECT_EQ(doc["sample_rate"], 48000);
  // Params is an array of pairs, not an object, so [0][0] is the name of the first parameter.
  ASSERT_EQ(doc["params"].size(), 139u);
  EXPECT_EQ(doc["params"][0][0], "size");
  std::vector<std::string> stats;
  for (const auto& [k, v] : doc["stats"].items()) stats.push_back(k);
  EXPECT_EQ(stats, (std::vector<std::string>{"notes", "oscillators", "duration_seconds", "peak_dbfs"}));
  EXPECT_EQ(doc["stats"]["notes"], 15);
  EXPECT_EQ(doc["stats"]["oscillators"], 0);
  // The slack is far smaller than for the decoded file, since this number comes straight from the
  // report.
  EXPECT_LE(doc["stats"]["peak_dbfs"].get<double>(), -1.0 + 1e-9);
  EXPECT_TRUE(doc["normalized_gain_db"].is_number());
  EXPECT_EQ(doc["warnings"], nlohmann::json::array());
}

// The bytes 0xFF and 0xFE never occur in UTF-8, and JSON text must be UTF-8. Each such byte has to
// become U+FFFD, which is EF BF BD, or the parse below would throw.
TEST_F(RenderTest, ReportShowsPathsThatAreNotTextWithReplacementCharacters) {
  const std::string in = "tune\xff.mid";
  std::filesystem::copy_file(tune(), root() / in);
  const Outcome r = run({"render", in, "-o", "out\xfe.wav", "-p", "Big Band", "--max-tail", "0", "--report", "r.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The replacement is for display alone: the file on disk keeps the raw byte in its name.
  EXPECT_TRUE(std::filesystem::exists(root() / "out\xfe.wav"));
  const auto doc = nlohmann::json::parse(slurp(root() / "r.json"));
  EXPECT_EQ(doc["input"], "tune\xEF\xBF\xBD.mid");
  EXPECT_EQ(doc["output"], "out\xEF\xBF\xBD.wav");
}

TEST_F(RenderTest, FailuresEndWithTheirStatusAndMessage) {
  const std::string tune_path = tune().string();
  std::ofstream(root() / "junk.mid") << "not a MIDI file at all";
  std::filesystem::create_directories(root() / "sub");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 1 goes with bad options and unusable input, status 2 with a destination that cannot be
  // written. The first two rows name a missing input yet expect the option's error, which pins
  // that options are checked before the input is opened. An expected text that ends in a newline
  // pins the whole first line; the others fix just its beginning.
  const std::vector<Case> cases = {
      {{"render", "missing.mid", "-o", "x.flac", "--vary", "30"},
       1,
       "error: --vary needs --vary-seed (the same seed gives the same sound)\n"},
      {{"render", "missing.mid", "-o", "x.flac", "--rate", "22050"},
       1,
       "error: unsupported sample rate 22050 (use 44100, 48000 or 96000)\n"},
      {{"render", "missing.mid", "-o", "x.flac"}, 1, "error: cannot read missing.mid: No such file or directory\n"},
      {{"render", "sub", "-o", "x.flac"}, 1, "error: cannot read sub: Is a directory\n"},
      {{"render", "gone\xff.mid", "-o", "x.flac"},
       1,
       "error: cannot read gone\xEF\xBF\xBD.mid: No such file or directory\n"},
      {{"render", tune_path, "-o", "nowhere\xff/x.wav", "-p", "Big Band"},
       2,
       "error: cannot write nowhere\xEF\xBF\xBD/x.wav: No such file or directory\n"},
      {{"render", "junk.mid", "-o", "x.flac"}, 1, "error: invalid MIDI file: "},
      {{"render", tune_path, "-o", "x.flac", "-p", "no such thing"}, 1, "error: unknown preset 'no such thing'"},
      {{"render", tune_path, "-o", "x.flac", "--legacy"}, 1, "error: --legacy is not in this build"},
      {{"render", tune_path, "-o", "x.flac", "-p", "Big Band", "--space", "Moon"}, 1, "error: no space called 'Moon'"},
      {{"render", tune_path, "-o", "nowhere/x.flac", "-p", "Big Band"},
       2,
       "error: cannot write nowhere/x.flac: No such file or directory\n"},
      {{"render", tune_path, "-o", "nowhere/x.wav", "-p", "Big Band"},
       2,
       "error: cannot write nowhere/x.wav: No such file or directory\n"},
      {{"render", tune_path, "-o", "x.wav", "-p", "Big Band", "--report", "nowhere/r.json"},
       2,
       "error: cannot write report: nowhere/r.json: No such file or directory\n"},
      {{"render", tune_path, "-o", "y.wav", "-p", "Big Band", "--load-report", "nowhere/l.json"},
       2,
       "error: cannot write load report: nowhere/l.json: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // The input and the last argument together tell the rows apart in a failure message.
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  // Every destination is tried before the render: nothing is written when one of them fails.
  EXPECT_FALSE(std::filesystem::exists(root() / "x.wav"));
  // Its row has a good output path and a bad load report path, so this covers the load report as
  // x.wav covers the report.
  EXPECT_FALSE(std::filesystem::exists(root() / "y.wav"));
}

TEST_F(RenderTest, WithoutAPresetTheDefaultPianoPlays) {
  const Outcome r = run({"render", tune().string(), "-o", "x.flac", "-q", "draft"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(root() / "x.flac"));
  EXPECT_GT(std::filesystem::file_size(root() / "x.flac"), 1000u);
}

TEST_F(RenderTest, ExtensionPicksTheFileKindAndFormatItsSamples) {
  ASSERT_EQ(run(tune_args("a.wav", {"--format", "s16"})).status, 0);
  const std::string a = slurp(root() / "a.wav");
  ASSERT_GE(a.size(), 44u);
  EXPECT_EQ(a.substr(0, 4), "RIFF");
  // A format chunk of 16 bytes is the plain integer form, which puts the data size at offset 40
  // and the samples at 44.
  EXPECT_EQ(le32(a, 16), 16u);
  // Bytes per second: 48000 frames * 2 channels * 2 bytes = 192000.
  EXPECT_EQ(le32(a, 28), 192000u);
  EXPECT_EQ(le32(a, 40), a.size() - 44);
  EXPECT_EQ(le32(a, 4), a.size() - 8);

  ASSERT_EQ(run(tune_args("b.wav")).status, 0);
  const std::string b = slurp(root() / "b.wav");
  ASSERT_GE(b.size(), 68u);
  // The format tag is 16 bits wide and the channel count follows it, so the upper half of the
  // field is masked off. 0xFFFE marks the extensible header.
  EXPECT_EQ(le32(b, 20) & 0xFFFF, 0xFFFEu);
  EXPECT_EQ(le32(b, 44), 3u) << "IEEE float sub-format";
  EXPECT_EQ(le32(b, 64), b.size() - 68);
  EXPECT_EQ(shell("soxi -e b.wav"), "Floating Point PCM\n");
  EXPECT_EQ(shell("soxi -b b.wav"), "32\n");

  ASSERT_EQ(run(tune_args("c.wav", {"--format", "s24", "--rate", "44100"})).status, 0);
  EXPECT_EQ(shell("soxi -b c.wav"), "24\n");
  EXPECT_EQ(shell("soxi -r c.wav"), "44100\n");

  // The extension is matched without regard to case.
  ASSERT_EQ(run(tune_args("Mix.FLAC", {"--format", "s16"})).status, 0);
  EXPECT_EQ(slurp(root() / "Mix.FLAC").substr(0, 4), "fLaC");
  EXPECT_EQ(shell("soxi -b Mix.FLAC"), "16\n");
  // A FLAC file carries an MD5 of its unencoded samples, and flac -t decodes the file and
  // compares, so a sum taken over the wrong sample width would fail here.
  EXPECT_NE(shell("flac -t Mix.FLAC 2>&1 && echo tested").find("tested"), std::string::npos) << "MD5 of 16-bit audio";

  // Only the last extension counts, so this is a WAV file.
  ASSERT_EQ(run(tune_args("mix.flac.wav")).status, 0);
  EXPECT_EQ(slurp(root() / "mix.flac.wav").substr(0, 4), "RIFF");
  // A name that is just a dot and a word has no extension, as in std::filesystem::path, and the
  // file falls back to WAV.
  ASSERT_EQ(run(tune_args(".flac")).status, 0);
  EXPECT_EQ(slurp(root() / ".flac").substr(0, 4), "RIFF");

  // The same render, as float WAV and as 24-bit FLAC, holds the same samples to 24 bits.
  const Stereo f = decode("b.wav");
  ASSERT_EQ(run(tune_args("b.flac")).status, 0);
  const Stereo g = decode("b.flac");
  // Must hold before the loop, which indexes both channels by the length of the first.
  ASSERT_EQ(f.left.size(), g.left.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < f.left.size(); ++i) worst = std::max(worst, std::fabs(f.left[i] - g.left[i]));
  // Two steps of a 24-bit sample, about 2.4e-7, leave room for rounding but not for a different
  // render or dither of any size.
  EXPECT_LT(worst, 2.0f / 8388607.0f);
}

TEST_F(RenderTest, WarningsAreAlwaysPrintedAndKeptInTheReport) {
  // Clipping only counts for integer files.
  const Outcome s16 = run(tune_args("loud.wav", {"--normalize", "0.5", "--format", "s16", "--report", "r.json"}));
  // Normalizing to +0.5 dBFS puts the peak above full scale on purpose.
  ASSERT_EQ(s16.status, 0);
  EXPECT_NE(s16.err.find("\twarning: output clips (peak +0.5 dBFS); consider --normalize -1\n"), std::string::npos)
      << s16.err;
  const auto doc = nlohmann::json::parse(slurp(root() / "r.json"));
  EXPECT_EQ(doc["warnings"], nlohmann::json::array({"output clips (peak +0.5 dBFS); consider --normalize -1"}));
  // The reported peak is the one before the samples are clamped to integers; measured from the
  // file it could not pass 0 dBFS.
  EXPECT_NEAR(doc["stats"]["peak_dbfs"].get<double>(), 0.5, 1e-9);
  // No --format is given: the FLAC file still holds integers, so it warns, while the float WAV
  // below can hold samples above 1.0 and stays quiet.
  EXPECT_EQ(run(tune_args("loud.FLAC", {"--normalize", "0.5"})).err.find("output clips") != std::string::npos, true);
  EXPECT_EQ(run(tune_args("loud.wav", {"--normalize", "0.5"})).err, "");

  // A song with no notes: silence, written, warned about; -inf prints as null and as "-inf".
  const auto quiet = song("quiet.mid", {{0.0, 0, midi::Sustain{127}}, {0.5, 0, midi::Sustain{0}}});
  // With no tail the length comes from the last event alone, the pedal going up at 0.5 s.
  const Outcome q = run({"render", quiet.string(), "-o", "q.wav", "-p", "Big Band", "--loudness", "-14", "--report",
                         "q.json", "--verbose", "--max-tail", "0"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_NE(q.err.find("\twarning: no notes in input\n\twarning: silence: no loudness to bring anywhere\n"),
            std::string::npos)
      << q.err;
  EXPECT_NE(q.err.find("peak -inf dBFS\n"), std::string::npos) << q.err;
  const auto qd = nlohmann::json::parse(slurp(root() / "q.json"));
  // JSON has no infinity, so a peak of -inf and the gain that cannot be worked out from silence
  // are both null.
  EXPECT_TRUE(qd["stats"]["peak_dbfs"].is_null());
  EXPECT_TRUE(qd["normalized_gain_db"].is_null());
  // 0.5 s * 48000 = 24000 frames of two 4-byte floats, after the 68-byte header.
  EXPECT_EQ(slurp(root() / "q.wav").size(), 68u + 24000 * 8) << "silence kept up to the last event";

  // No events at all: nothing is rendered, and the file is the header alone.
  const auto empty = song("empty.mid", {});
  // No --max-tail here, yet no default tail may be added either: the size below leaves no room for
  // a single sample.
  const Outcome e = run({"render", empty.string(), "-o", "e.wav", "-p", "Big Band", "--format", "s16", "--verbose"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("0 notes, 0 oscillators, 0.0s audio in "), std::string::npos) << e.err;
  EXPECT_EQ(slurp(root() / "e.wav").size(), 44u);
}

TEST_F(RenderTest, LoadReportHoldsOneCompactRecordPerBlockEvenForAnEmptySong) {
  const auto empty = song("empty.mid", {});
  // The tail of 0.1 s, 4800 frames, is what gives a song without events any blocks to report.
  const Outcome r = run(
      {"render", empty.string(), "-o", "e.wav", "-p", "Big Band", "--max-tail", "0.1", "--load-report", "load.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(root() / "load.json");
  // Looks for blanks and newlines anywhere in the text, so a trailing newline fails too.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  const auto doc = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(doc.begin().key(), "block_seconds");
  // Compared exactly: the number must be written with enough digits to read back as the same
  // double, about 0.02133 s.
  EXPECT_EQ(doc["block_seconds"].get<double>(), 1024.0 / 48000.0);
  ASSERT_GE(doc["blocks"].size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc["blocks"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"load", "note_ons", "voices"}));

  ASSERT_EQ(run(tune_args("t.wav", {"--load-report", "tl.json"})).status, 0);
  const auto t = nlohmann::json::parse(slurp(root() / "tl.json"));
  unsigned ons = 0;
  for (const auto& b : t["blocks"]) ons += b["note_ons"].get<unsigned>();
  // Each of the tune's 15 notes must be counted in one block; one lost or counted again at a block
  // border changes the sum.
  EXPECT_EQ(ons, 15u);
}

TEST_F(RenderTest, ChannelFilterKeepsOneChannelAndVerboseCountsWhatWasIgnored) {
  // Channels count from 0 in these events and from 1 on the command line: the four notes on
  // channel 2 are what --channel 3 keeps. The two controllers, on channels 0 and 4, are the events
  // reported as ignored.
  std::vector<midi::TakeEvent> ev = {{0.0, 0, midi::Controller{7, 100}}, {0.0, 4, midi::Controller{91, 10}}};
  for (int i = 0; i < 4; ++i) {
    ev.push_back({0.3 * i, 2, midi::NoteOn{60, 90}});
    ev.push_back({0.3 * i + 0.2, 2, midi::NoteOff{60}});
  }
  ev.push_back({0.1, 0, midi::NoteOn{67, 90}});
  ev.push_back({0.4, 0, midi::NoteOff{67}});
  const std::string in = song("ch.mid", ev).string();
  // Every call writes the same ch.wav and ch.json, so a report has to be read before the next call
  // replaces it.
  const auto render = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = {"render", in, "-o", "ch.wav", "-p", "Big Band", "--report", "ch.json"};
    a.insert(a.end(), extra.begin(), extra.end());
    return run(a);
  };
  const Outcome all = render({"--verbose"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(all.err.starts_with("ignored 2 non-piano MIDI events\n")) << all.err;
  EXPECT_EQ(nlohmann::json::parse(slurp(root() / "ch.json"))["stats"]["notes"], 5);
  ASSERT_EQ(render({"--channel", "3"}).status, 0);
  EXPECT_EQ(nlohmann::json::parse(slurp(root() / "ch.json"))["stats"]["notes"], 4);
  // Index 5 holds no events. An empty selection is a warning, not a failure.
  const Outcome none = render({"--channel", "6"});
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "\twarning: no notes in input\n");
}

TEST_F(RenderTest, BandLevelGoesThroughTheLiveLimiterOnlyWhenThePartWouldPassIt) {
  ASSERT_EQ(run(tune_args("plain.wav")).status, 0);
  const Outcome unity = run(tune_args("unity.wav", {"--band-level-db", "0", "--verbose"}));
  ASSERT_EQ(unity.status, 0);
  const Stereo plain = decode("plain.wav"), same = decode("unity.wav");
  float peak = 0.0f;
  for (float x : plain.left) peak = std::max(peak, std::fabs(x));
  // Without this the unity run could meet the limiter and the comparison below would prove
  // nothing. The factor 1.9952624 is a gain of 6 dB, so the peak has to be under 0.891 /
  // 1.9952624, about 0.4466.
  ASSERT_LT(peak * 1.9952624f, 0.891f) << "the tune is quiet enough to pass unlimited";
  EXPECT_NE(unity.err.find("band level +0.0 dB, the live limiter took at most 0.0 dB\n"), std::string::npos)
      << unity.err;
  ASSERT_EQ(same.left.size(), plain.left.size());
  // A spot check of the left channel, one sample in 997; the tolerance allows for float rounding
  // in the extra pass.
  for (std::size_t i = 0; i < plain.left.size(); i += 997) EXPECT_NEAR(same.left[i], plain.left[i], 1e-6f) << i;

  const Outcome loud = run(tune_args("loud.wav", {"--band-level-db", "12", "--verbose"}));
  ASSERT_EQ(loud.status, 0);
  EXPECT_NE(loud.err.find("band level +12.0 dB, the live limiter took at most "), std::string::npos) << loud.err;
  // The figure has one decimal, so its absence as 0.0 shows that the limiter really took something
  // off.
  EXPECT_EQ(loud.err.find("at most 0.0 dB"), std::string::npos) << loud.err;
  const Stereo limited = decode("loud.wav");
  EXPECT_EQ(limited.left.size(), plain.left.size()) << "the look-ahead is taken back off";
  float most = 0.0f;
  for (const auto* c : {&limited.left, &limited.right})
    for (float x : *c) most = std::max(most, std::fabs(x));
  // The factor 0.5011872 is -6 dB, so the ceiling is about 0.4466, the same level the plain tune
  // had to stay under.
  EXPECT_LE(most, 0.891f * 0.5011872f + 1e-6f);
  // The lower bound, about 0.357, catches a limiter that holds the part far below its ceiling.
  EXPECT_GT(most, 0.891f * 0.5011872f * 0.8f);
}

TEST_F(RenderTest, LayeredPresetFilePlaysEveryLayerWithTheSameOptions) {
  std::ofstream(root() / "two.json") << R"({"name": "Two", "layers": [
           {"base": "default", "params": {"engine": 1, "wind_inst": 0}, "slot": "A"},
           {"base": "default", "params": {"engine": 1, "wind_inst": 7}, "slot": "B", "octave": -1}]})";
  // The same sound as layer A of two.json, so any difference in loudness comes from layer B.
  std::ofstream(root() / "one.json")
      << R"({"name": "One", "base": "default", "params": {"engine": 1, "wind_inst": 0}})";
  const std::string in = tune().string();
  const auto render = [&](const std::string& preset, const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"render", in, "-o", out, "--preset-file", preset, "--max-tail", "1"};
    a.insert(a.end(), extra.begin(), extra.end());
    return run(a);
  };
  ASSERT_EQ(render("two.json", "two.wav").status, 0);
  ASSERT_EQ(render("one.json", "one.wav").status, 0);
  const Stereo two = decode("two.wav"), one = decode("one.wav");
  const double l2 = tessaline_core::loudness::integrated(two.left, two.right, 48000.0);
  const double l1 = tessaline_core::loudness::integrated(one.left, one.right, 48000.0);
  EXPECT_GT(l2, l1 + 0.5) << "the second layer sounds too";
  // A setting no layer may take ends the render before anything is built.
  const Outcome bad = render("two.json", "bad.wav", {"--set", "gain=1000"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("error: ")) << bad.err;
}

TEST_F(RenderTest, VariationIsHeldNearThePresetLoudnessAndReported) {
  // A strength of 0 must leave no trace in the report, even with a seed given. Its file is also
  // the reference for the loudness comparison below.
  const Outcome plain = run(tune_args("p.wav", {"--vary", "0", "--vary-seed", "7", "--report", "p.json"}));
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(nlohmann::json::parse(slurp(root() / "p.json")).contains("vary"));

  const Outcome v = run(tune_args("v.wav", {"--vary", "60", "--vary-seed", "7", "--report", "v.json", "--verbose"}));
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_NE(v.err.find("varied 60 (seed 7), held at the preset's loudness by "), std::string::npos) << v.err;
  const auto doc = nlohmann::ordered_json::parse(slurp(root() / "v.json"));
  std::vector<std::string> keys;
  for (const auto& [k, val] : doc.items()) keys.push_back(k);
  // The eleven keys of a report without variation plus one, which sits after normalized_gain_db
  // and before warnings.
  ASSERT_EQ(keys.size(), 12u);
  EXPECT_EQ(keys[10], "vary");
  EXPECT_EQ(doc["vary"]["strength"], 60);
  EXPECT_EQ(doc["vary"]["seed"], 7);
  ASSERT_TRUE(doc["vary"]["trim_db"].is_number());

  // The trim brings the varied render to the preset's loudness over the measured excerpt.
  const Stereo p = decode("p.wav"), q = decode("v.wav");
  const double lp = tessaline_core::loudness::integrated(p.left, p.right, 48000.0);
  const double lq = tessaline_core::loudness::integrated(q.left, q.right, 48000.0);
  // The trim is worked out on an excerpt while this measures whole files, hence a tolerance as
  // wide as 1 dB.
  EXPECT_NEAR(lq, lp, 1.0) << "trim " << doc["vary"]["trim_db"];

  // At another rate both sides are rendered again for the measure; the trim comes out alike.
  ASSERT_EQ(
      run(tune_args("v44.wav", {"--vary", "60", "--vary-seed", "7", "--rate", "44100", "--report", "v44.json"})).status,
      0);
  const auto d44 = nlohmann::json::parse(slurp(root() / "v44.json"));
  // The two renders differ in rate, so the trims are expected to be close, not equal.
  EXPECT_NEAR(d44["vary"]["trim_db"].get<double>(), doc["vary"]["trim_db"].get<double>(), 1.0);
}

}  // namespace
}  // namespace cli_render_test
