// What the render command guards against: writing over its own input (or one output over
// another), leaving a partial or destroyed file behind when a write fails or the run is
// interrupted, songs too long to render, and WAV files too large for their 32-bit sizes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/flac/write_flac.hpp"
#include "tests/cli_render/render_fixture.hpp"

namespace cli_render_test {
namespace {

using cli_test::Outcome;
using cli_test::slurp;

TEST_F(RenderTest, OutputThatIsTheInputOrAnotherOutputIsRefusedBeforeAnyWork) {
  const auto in = tune("in.mid");
  const std::string original = slurp(in);
  std::filesystem::create_hard_link(in, root() / "hard.mid");
  std::filesystem::create_symlink(in, root() / "soft.wav");
  std::filesystem::create_directory(root() / "sub");
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-o", in.string(), "--load-report", "l.json"}, "error: the output " + in.string() + " is the input file"},
      {{"-o", "hard.mid", "--load-report", "l.json"}, "error: the output hard.mid is the input file"},
      {{"-o", "soft.wav", "--load-report", "l.json"}, "error: the output soft.wav is the input file"},
      {{"-o", "x.wav", "--report", "hard.mid", "--load-report", "l.json"},
       "error: the report hard.mid is the input file"},
      {{"-o", "x.wav", "--load-report", "soft.wav"}, "error: the load report soft.wav is the input file"},
      // Two outputs on one file: the report would replace the audio file it describes.
      {{"-o", "x.wav", "--report", "./x.wav"}, "error: the report ./x.wav is the same file as the output"},
      {{"-o", "x.wav", "--report", "l.json", "--load-report", "sub/../l.json"},
       "error: the load report sub/../l.json is the same file as the report"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", in.string(), "-p", "Big Band"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome r = run(args);
    SCOPED_TRACE(c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(slurp(in), original);
    EXPECT_FALSE(std::filesystem::exists(root() / "l.json")) << "nothing is written";
    EXPECT_FALSE(std::filesystem::exists(root() / "x.wav"));
  }
}

TEST_F(RenderTest, FailedWriteKeepsTheOldFileAndLeavesNoPartialFile) {
  for (const std::string name : {"old.wav", "old.flac"}) {
    SCOPED_TRACE(name);
    std::ofstream(root() / name) << "an earlier render";
    // Big enough for the reports, too small for the audio file.
    const Outcome r = run(tune_args(name, {"--report", "r.json"}), rlim_t{20000});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("error: cannot write " + name + ": File too large\n")) << r.err;
    EXPECT_EQ(slurp(root() / name), "an earlier render");
    EXPECT_FALSE(std::filesystem::exists(root() / "r.json"));
    EXPECT_EQ(parts_left(), std::vector<std::string>{});
  }
  // A report that cannot be written is refused before the render: no audio file either, and
  // any older report stays whole.
  std::ofstream(root() / "r.json") << "older report";
  std::filesystem::create_directory(root() / "r.json.d");
  const Outcome r = run(tune_args("fine.wav", {"--report", "r.json.d"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "error: cannot write report: r.json.d: is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(root() / "fine.wav"));
  EXPECT_EQ(slurp(root() / "r.json"), "older report");
  EXPECT_EQ(parts_left(), std::vector<std::string>{});
}

TEST_F(RenderTest, OutputsThroughALinkOrIntoAFifoGoWhereTheyLeadAndLeaveThemInPlace) {
  // Through a link: the file it names is replaced, the link stays a link.
  std::filesystem::create_directory(root() / "real");
  std::ofstream(root() / "real" / "song.wav") << "an earlier render";
  std::ofstream(root() / "real" / "r.json") << "an earlier report";
  std::filesystem::create_symlink("real/song.wav", root() / "song.wav");
  std::filesystem::create_symlink(root() / "real" / "r.json", root() / "r.json");
  const Outcome r = run(tune_args("song.wav", {"--report", "r.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(root() / "song.wav"));
  EXPECT_TRUE(std::filesystem::is_symlink(root() / "r.json"));
  EXPECT_EQ(slurp(root() / "real" / "song.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(slurp(root() / "real" / "r.json").substr(0, 1), "{");
  EXPECT_EQ(parts_left(), std::vector<std::string>{});

  // A FIFO (as a device such as /dev/null) is written into, not replaced by a plain file.
  for (const std::string name : {"pipe.wav", "pipe.flac"}) {
    SCOPED_TRACE(name);
    const auto fifo = root() / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> ended = false;
    std::string got;
    std::thread reader([&] {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 && ended) break;  // the program has ended and its writing end is closed
        else ::usleep(1000);
      }
    });
    const Outcome p = run(tune_args(name));
    ended = true;
    reader.join();
    ::close(fd);
    EXPECT_EQ(p.status, 0) << p.err;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(got.substr(0, 4), name.ends_with(".wav") ? "RIFF" : "fLaC");
    EXPECT_GT(got.size(), 48000u);
  }
}

TEST_F(RenderTest, InterruptedRenderLeavesTheOldFileOrTheWholeNewOne) {
  // A longer song, so that the signals land in every phase of the run, writing included.
  std::vector<midi::TakeEvent> ev;
  for (int i = 0; i < 120; ++i) {
    ev.push_back({0.25 * i, 0, midi::NoteOn{static_cast<std::uint8_t>(60 + i % 12), 90}});
    ev.push_back({0.25 * i + 0.2, 0, midi::NoteOff{static_cast<std::uint8_t>(60 + i % 12)}});
  }
  const auto in = song("long.mid", ev);
  const std::string cmd = "'" + std::string(SORVANE_CLI_PATH) + "' render long.mid -o out.wav -p 'Big Band' -q draft";
  for (int delay_ms : {0, 20, 60, 120, 200, 300, 450, 700}) {
    SCOPED_TRACE(delay_ms);
    std::ofstream(root() / "out.wav") << "an earlier render";
    shell("timeout -s TERM " + std::to_string(delay_ms / 1000.0) + " " + cmd);
    const std::string now = slurp(root() / "out.wav");
    if (now != "an earlier render") {
      EXPECT_EQ(now.substr(0, 4), "RIFF");
      EXPECT_NEAR(std::stod(shell("soxi -D out.wav")), 30.0, 2.0) << "a complete file";
    }
    EXPECT_EQ(parts_left(), std::vector<std::string>{});
  }
}

TEST_F(RenderTest, SongsLongerThanTwoHoursAreRefusedWithoutRendering) {
  const auto in = song("far.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {7300.0, 0, midi::NoteOff{60}}});
  const Outcome r = run({"render", in.string(), "-o", "far.wav", "-p", "Big Band"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("longer than the 7200 s (2 hours) an offline render can take"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(root() / "far.wav"));
  // The tail counts too.
  const auto near = song("near.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {7190.0, 0, midi::NoteOff{60}}});
  EXPECT_EQ(run({"render", near.string(), "-o", "near.wav", "-p", "Big Band", "--max-tail", "15"}).status, 1);
}

TEST(WavLimit, FilesThatWouldPassFourGibibytesAreRefusedNotWrapped) {
  using tessaline::audio_out::WavSamples;
  // RIFF size = 60 + 8 x frames for float stereo must fit 32 bits.
  const std::uint64_t most = (0xFFFFFFFFull - 60) / 8;
  const tessaline::audio_out::WavSpec f32{.channels = 2, .rate = 96000, .samples = WavSamples::Float32};
  ASSERT_TRUE(tessaline::audio_out::wav_header(f32, most).has_value());
  EXPECT_FALSE(tessaline::audio_out::wav_header(f32, most + 1).has_value());
  const std::uint64_t most16 = (0xFFFFFFFFull - 36) / 4;
  const tessaline::audio_out::WavSpec s16{.channels = 2, .rate = 48000, .samples = WavSamples::Int16};
  ASSERT_TRUE(tessaline::audio_out::wav_header(s16, most16).has_value());
  EXPECT_FALSE(tessaline::audio_out::wav_header(s16, most16 + 1).has_value());
}

TEST(FlacDepth, SamplesAreScaledToTheDepthAsked) {
  const std::vector<float> in = {1.0f, -1.0f, 0.5f, -0.5f, 0.25f, 1.5f, 0.00001f, std::nanf("")};
  const auto s16 = tessaline::flac_samples(in, in, 16);
  const auto s24 = tessaline::flac_samples(in, in, 24);
  const std::vector<std::int32_t> want16 = {32767, -32767, 16384, -16384, 8192, 32767, 0, 0};
  const std::vector<std::int32_t> want24 = {8388607, -8388607, 4194304, -4194304, 2097152, 8388607, 84, 0};
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(s16[2 * i], want16[i]) << i;
    EXPECT_EQ(s24[2 * i + 1], want24[i]) << i;
  }
  // The default depth is the stand-alone program's 24 bits, byte for byte.
  tessaline_core::render::Rendered r;
  r.left = {0.1f, -0.2f, 0.3f};
  r.right = {0.4f, 0.5f};
  r.rate = 48000;
  EXPECT_EQ(*tessaline::encode_flac(r), *tessaline::encode_flac(r, 24));
  const auto bad = tessaline::encode_flac(r, 20);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("FLAC config: ")) << bad.error();
}

}  // namespace
}  // namespace cli_render_test
