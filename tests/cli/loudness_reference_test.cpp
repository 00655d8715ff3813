// The loudness command against libebur128 on the same stereo files, made by sox: steady tones,
// a sequence that the gates must cut, and noise, at 44.1 and 48 kHz, as WAV and FLAC. The
// reference reads sox's own decoding, so the file reader is checked on the way too.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

class LoudnessReference : public CliTest {
 protected:
  // libebur128's integrated loudness of what sox decodes from `name`.
  double reference_lufs(const std::string& name, unsigned rate) const {
    const std::vector<float> frames = sox_f32(name);
    EXPECT_GT(frames.size(), 0u) << name;
    ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I);
    EXPECT_EQ(ebur128_add_frames_float(st, frames.data(), frames.size() / 2), EBUR128_SUCCESS);
    double lufs = NAN;
    EXPECT_EQ(ebur128_loudness_global(st, &lufs), EBUR128_SUCCESS);
    ebur128_destroy(&st);
    return lufs;
  }
};

struct Made {
  std::string name;
  unsigned rate;
  std::string sox;  // the command that makes it, run in the test's folder
};

TEST_F(LoudnessReference, IntegratedLoudnessAgreesWithLibebur128) {
  // Parts of the gated sequence: loud, silent, 30 dB down (below the relative gate), loud again.
  ASSERT_EQ(shell("sox -n -r 48000 -c 2 -b 24 p1.wav synth 3 sine 1000 sine 250 vol 0.5 && "
                  "sox -n -r 48000 -c 2 -b 24 p2.wav trim 0 2 && "
                  "sox -n -r 48000 -c 2 -b 24 p3.wav synth 4 pinknoise vol 0.016 && "
                  "sox -n -r 48000 -c 2 -b 24 p4.wav synth 2 sine 3000 sine 6000 vol 0.4 && echo ok"),
            "ok\n");
  const std::vector<Made> files = {
      {"tone48.wav", 48000, "sox -n -r 48000 -c 2 -b 24 tone48.wav synth 4 sine 1000 vol 0.1"},
      {"tones44.flac", 44100, "sox -n -r 44100 -c 2 -b 16 tones44.flac synth 5 sine 440 sine 5000 vol 0.3"},
      {"gated48.flac", 48000, "sox p1.wav p2.wav p3.wav p4.wav -b 24 gated48.flac"},
      {"gated44.wav", 44100, "sox p1.wav p2.wav p3.wav p4.wav -r 44100 -b 16 gated44.wav"},
      {"pink44.wav", 44100, "sox -n -r 44100 -c 2 -e floating-point -b 32 pink44.wav synth 6 pinknoise vol 0.5"},
      {"white48.flac", 48000, "sox -n -r 48000 -c 2 -b 24 white48.flac synth 3 whitenoise vol 0.2"},
      {"brown48.wav", 48000, "sox -n -r 48000 -c 2 -b 16 brown48.wav synth 5 brownnoise vol 0.7"},
      {"short44.wav", 44100, "sox -n -r 44100 -c 2 -b 16 short44.wav synth 0.9 sine 700 vol 0.5"},
  };
  std::vector<std::string> args = {"loudness"};
  for (const auto& f : files) {
    ASSERT_EQ(shell(f.sox + " && echo ok"), "ok\n") << f.sox;
    args.push_back(f.name);
  }
  const Outcome text = run(args);
  ASSERT_EQ(text.status, 0) << text.err;
  args.push_back("--json");
  const Outcome j = run(args);
  ASSERT_EQ(j.status, 0) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc.size(), files.size());

  std::istringstream lines(text.out);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    const double want = reference_lufs(files[i].name, files[i].rate);
    ASSERT_TRUE(std::isfinite(want));
    EXPECT_EQ(doc[i]["file"], files[i].name);
    ASSERT_TRUE(doc[i]["lufs"].is_number()) << doc[i];
    EXPECT_NEAR(doc[i]["lufs"].get<double>(), want, 0.05);
    // The line shows it to one decimal.
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_TRUE(line.starts_with(files[i].name + " ")) << line;
    const auto at = line.find(" LUFS");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NEAR(std::stod(line.substr(files[i].name.size(), at - files[i].name.size())), want, 0.05 + 0.05) << line;
  }
}

}  // namespace
}  // namespace cli_test
