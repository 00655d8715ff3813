// How one render's files land: all of them replace their old files together or none does, a
// file-size limit cleans up like an interruption, part files of killed runs are cleared, a render
// cut off by its tail limit fades out, and a variation that barely changes the sound keeps its level.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli_render/render_fixture.hpp"

namespace cli_render_test {
namespace {

using cli_test::Outcome;
using cli_test::slurp;

class RenderOutputs : public RenderTest {
 protected:
  // A song without events: a 44-byte audio file and a load report of one block, both far smaller
  // than the render report, so a file-size limit fails the report after the others are written.
  std::vector<std::string> empty_song_args() const {
    const auto in = song("empty.mid", {});
    return {"render", in.string(), "-o", "out.wav", "-p", "Big Band", "--format", "s16", "--max-tail", "0",
            "--load-report", "l.json", "--report", "r.json"};
  }
  void put_old_files() const {
    for (const char* name : {"out.wav", "l.json", "r.json"}) std::ofstream(root() / name) << "old " << name;
  }
  void expect_old_files() const {
    for (const char* name : {"out.wav", "l.json", "r.json"}) EXPECT_EQ(slurp(root() / name), std::string("old ") + name);
    EXPECT_EQ(parts_left(), std::vector<std::string>{});
  }

  static double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
  }
};

TEST_F(RenderOutputs, AFileThatFailsLeavesEveryOldFileAsItWas) {
  put_old_files();
  const Outcome r = run(empty_song_args(), rlim_t{1000});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\twarning: no notes in input\nerror: cannot write report: File too large\n");
  expect_old_files();

  // Without the limit all three are replaced.
  ASSERT_EQ(run(empty_song_args()).status, 0);
  EXPECT_EQ(slurp(root() / "out.wav").size(), 44u);
  EXPECT_EQ(slurp(root() / "l.json").substr(0, 16), "{\"block_seconds\"");
  EXPECT_EQ(slurp(root() / "r.json").substr(0, 1), "{");
  EXPECT_EQ(parts_left(), std::vector<std::string>{});
}

TEST_F(RenderOutputs, AFileSizeLimitSignalRemovesThePartFilesAndKeepsTheOldOnes) {
  put_old_files();
  // SIGXFSZ left at its default, as a shell's `ulimit -f` leaves it: the write past the limit
  // raises it instead of failing.
  std::string cmd = "ulimit -f 1; exec '" + std::string(SORVANE_CLI_PATH) + "'";
  for (const auto& a : empty_song_args()) cmd += " '" + a + "'";
  const std::string said = shell("bash -c \"" + cmd + "\"; echo status=$?");
  EXPECT_NE(said.find("status=" + std::to_string(128 + SIGXFSZ)), std::string::npos) << said;
  expect_old_files();
}

TEST_F(RenderOutputs, PartFilesOfProcessesThatAreGoneAreRemovedByTheNextRender) {
  pid_t gone = 4'000'000;
  while (::kill(gone, 0) == 0 || errno != ESRCH) --gone;
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> stale = {"out.wav." + std::to_string(gone) + ".part"};
  const std::vector<std::string> kept = {"out.wav." + alive + ".part",                  // its process runs
                                         "other.wav." + std::to_string(gone) + ".part",  // another output's
                                         "out.wav.12x.part", "out.wav..part"};           // not this program's names
  for (const auto& n : stale) std::ofstream(root() / n) << "left by a killed render";
  for (const auto& n : kept) std::ofstream(root() / n) << "not ours to remove";
  const Outcome r = run(tune_args("out.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& n : stale) EXPECT_FALSE(std::filesystem::exists(root() / n)) << n;
  for (const auto& n : kept) EXPECT_EQ(slurp(root() / n), "not ours to remove") << n;
}

TEST_F(RenderOutputs, ARenderCutOffByItsTailLimitFadesOutOverItsLastFourSeconds) {
  // A note never released: still sounding when the 8 s tail runs out.
  const auto in = song("held.mid", {{0.0, 0, midi::NoteOn{60, 100}}});
  const Outcome r = run({"render", in.string(), "-o", "held.wav", "-p", "Trumpet", "--max-tail", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Stereo s = decode("held.wav");
  const std::size_t n = s.left.size();
  ASSERT_EQ(n, 8u * 48000 + 1);
  // Raised cosine from 4 s before the end: full level before it, half way down 2 s before the
  // end, silent on the last sample.
  const double before = rms(s.left, n - 5 * 48000, n - 4 * 48000 - 4800);
  ASSERT_GT(before, 0.001);
  EXPECT_NEAR(rms(s.left, n - 2 * 48000 - 2400, n - 2 * 48000 + 2400) / before, 0.5, 0.1);
  EXPECT_LT(rms(s.left, n - 2400, n), before * 0.01);
  EXPECT_EQ(s.left.back(), 0.0f);
  EXPECT_EQ(s.right.back(), 0.0f);

  // A render whose sound has died before its tail runs out is not touched.
  const auto short_note = song("short.mid", {{0.0, 0, midi::NoteOn{60, 100}}, {0.5, 0, midi::NoteOff{60}}});
  ASSERT_EQ(run({"render", short_note.string(), "-o", "short.wav", "-p", "Trumpet", "--max-tail", "8"}).status, 0);
  EXPECT_LT(decode("short.wav").left.size(), 8u * 48000);
}

TEST_F(RenderOutputs, ANearZeroVariationTrimsAboutNothingAtEveryRate) {
  for (const char* rate : {"44100", "48000", "96000"}) {
    SCOPED_TRACE(rate);
    const Outcome r = run(tune_args(std::string("v") + rate + ".wav",
                                    {"--vary", "1", "--vary-seed", "3", "--rate", rate, "--report", "v.json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const double trim = nlohmann::json::parse(slurp(root() / "v.json"))["vary"]["trim_db"].get<double>();
    EXPECT_LT(std::fabs(trim), 0.05);
  }
}

}  // namespace
}  // namespace cli_render_test
