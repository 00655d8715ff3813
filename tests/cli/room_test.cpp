// The room command writes a reverb's responses as a float WAV file that sox reads back with the
// right shape, holding exactly the engine's responses; its refusals write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/params/params.hpp"
#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

using tessaline_core::params::Params;

// The responses the command should write for a parameter record, channel by channel.
std::vector<std::vector<float>> expected_responses(const Params& p, double rate, std::uint64_t seed) {
  const auto spec = tessaline_core::dsp::ReverbSpec::from_params(p);
  EXPECT_TRUE(spec.has_value());
  const auto irs = tessaline_core::dsp::irs(*spec, rate, seed);
  if (const auto* four = std::get_if<tessaline_core::dsp::IrFour>(irs.get()))
    return {four->responses.begin(), four->responses.end()};
  const auto& pair = std::get<tessaline_core::dsp::IrPair>(*irs);
  return {pair.left, pair.right};
}

// The samples of a 68-byte-header float WAV file, deinterleaved.
std::vector<std::vector<float>> wav_channels(const std::string& bytes, std::size_t channels) {
  std::vector<std::vector<float>> out(channels);
  if (bytes.size() < 68) return out;
  const std::size_t frames = (bytes.size() - 68) / (4 * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c) {
      float v;
      std::memcpy(&v, bytes.data() + 68 + 4 * (i * channels + c), 4);
      out[c].push_back(v);
    }
  return out;
}

// Responses padded with zeros to the longest, as the file holds them.
std::vector<std::vector<float>> padded(std::vector<std::vector<float>> r) {
  std::size_t n = 0;
  for (const auto& c : r) n = std::max(n, c.size());
  for (auto& c : r) c.resize(n, 0.0f);
  return r;
}

class Room : public CliTest {};

TEST_F(Room, WritesTheEnginesResponsesAsFloatWav) {
  struct Shape {
    std::vector<std::string> extra;
    double rate;
    std::uint64_t seed;
    std::size_t channels;
    std::vector<std::pair<const char*, double>> knobs;  // what the options should have set
  };
  const std::vector<Shape> shapes = {
      {{}, 48000, 1, 4, {}},
      {{"--type", "aMBIENCE", "--rate", "44100", "--seed", "9"}, 44100, 9,
       4,
       {{"reverb_amount", 0.15}, {"reverb_decay", 0.4}, {"reverb_size", 0.35}, {"reverb_predelay", 0},
        {"reverb_brightness", 0.6}, {"reverb_character", 1}}},
      // The generic response: two channels. --set comes after --type and the later one wins.
      {{"--type", "Ambience", "--set", "reverb_character=0", "--set", "reverb_decay=2.5", "--set", "reverb_decay=0.7"},
       48000,
       1,
       2,
       {{"reverb_amount", 0.15}, {"reverb_decay", 0.7}, {"reverb_size", 0.35}, {"reverb_predelay", 0},
        {"reverb_brightness", 0.6}, {"reverb_character", 0}}},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::PrintToString(s.extra));
    std::vector<std::string> args = {"room", "-o", "r.wav"};
    args.insert(args.end(), s.extra.begin(), s.extra.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shell("soxi -c r.wav"), std::to_string(s.channels) + "\n");
    EXPECT_EQ(shell("soxi -r r.wav"), std::to_string(static_cast<int>(s.rate)) + "\n");
    EXPECT_EQ(shell("soxi -b r.wav"), "32\n");
    EXPECT_EQ(shell("soxi -e r.wav"), "Floating Point PCM\n");

    Params p;
    ASSERT_TRUE(p.set("reverb_amount", 0.3));
    for (const auto& [k, v] : s.knobs) ASSERT_TRUE(p.set(k, v));
    const auto want = padded(expected_responses(p, s.rate, s.seed));
    ASSERT_EQ(want.size(), s.channels);
    EXPECT_EQ(shell("soxi -s r.wav"), std::to_string(want[0].size()) + "\n");
    const auto got = wav_channels(slurp(root() / "r.wav"), s.channels);
    for (std::size_t c = 0; c < s.channels; ++c) EXPECT_EQ(got[c], want[c]) << "channel " << c;
  }
}

TEST_F(Room, RefusalsNameTheFaultAndWriteNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--type", "nope"},
       "error: unknown reverb type 'nope' (one of: Off, Ambience, Practice Room, Small Room, Living Room"},
      {{"--type", "off"}, "error: the reverb is off (reverb_amount 0)\n"},
      {{"--set", "reverb_amount=0"}, "error: the reverb is off (reverb_amount 0)\n"},
      {{"--set", "reverb_decay"}, "error: expected key=value, got 'reverb_decay'\n"},
      {{"--set", "reverb_decay=1=2"}, "error: reverb_decay: invalid float literal\n"},
      {{"--set", "reverb_decay= 2"}, "error: reverb_decay: invalid float literal\n"},
      {{"--set", "no_such_knob=1"}, "error: "},
      {{"--set", "reverb_amount=7"}, "error: "},
      {{"--rate", "7999"}, "error: unsupported sample rate 7999 (use 8000 to 384000)\n"},
      {{"--rate", "384001"}, "error: unsupported sample rate 384001 (use 8000 to 384000)\n"},
      {{"--rate", "0"}, "error: unsupported sample rate 0 (use 8000 to 384000)\n"},
  };
  for (const auto& [extra, err] : cases) {
    SCOPED_TRACE(testing::PrintToString(extra));
    std::vector<std::string> args = {"room", "-o", "r.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with(err)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(root() / "r.wav"));
  }
  // The setter's own text for a knob it does not know.
  Params p;
  const auto refused = p.set("no_such_knob", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(run({"room", "-o", "r.wav", "--set", "no_such_knob=1"}).err, "error: " + refused.error() + "\n");
}

TEST_F(Room, FailedWritesLeaveNoFile) {
  // A folder that is a regular file: the file cannot be created.
  std::ofstream(root() / "plain") << "x";
  const Outcome below = run({"room", "-o", "plain/r.wav"});
  EXPECT_EQ(below.status, 2);
  EXPECT_EQ(below.err, "error: plain/r.wav: Not a directory\n");

  // Too little room for the whole file: no half-written file stays, and nothing beside it.
  const Outcome small = run({"room", "-o", "r.wav"}, 4096);
  EXPECT_EQ(small.status, 2);
  EXPECT_EQ(small.err, "error: r.wav: File too large\n");
  for (const auto& e : std::filesystem::directory_iterator(root())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == ".stdout" || name == ".stderr" || name == "home" || name == "cache" || name == "plain") << name;
  }
}

}  // namespace
}  // namespace cli_test
