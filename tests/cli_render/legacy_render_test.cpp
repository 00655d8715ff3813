// The exact whole-song render through the real program: the same bytes for every worker count,
// the sound of the streaming piano by spectrum and level (their soundboards are seeded apart, so
// never sample for sample), what it refuses before any work, and what it shows on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#include "tests/cli_render/render_fixture.hpp"
#include "tessaline-core/ear/bands.hpp"

namespace cli_render_test {
namespace {

using cli_test::Outcome;

using LegacyRender = RenderTest;

// More than one chunk of 64 notes over the whole keyboard, with the sustain pedal going down and
// up and keys released and struck again.
std::vector<midi::TakeEvent> busy_song() {
  std::vector<midi::TakeEvent> ev;
  for (int i = 0; i < 70; ++i) {
    const auto key = static_cast<std::uint8_t>(21 + (i * 37) % 88);
    const double t = 0.025 * i;
    ev.push_back({t, 0, midi::NoteOn{key, static_cast<std::uint8_t>(40 + (i * 13) % 80)}});
    ev.push_back({t + 0.3, 0, midi::NoteOff{key}});
  }
  ev.push_back({0.4, 0, midi::Sustain{127}});
  ev.push_back({1.2, 0, midi::Sustain{0}});
  return ev;
}

TEST_F(LegacyRender, TheSameBytesForEveryThreadCount) {
  const std::string in = song("busy.mid", busy_song()).string();
  std::string first;
  for (const char* threads : {"1", "2", "4", "8"}) {
    SCOPED_TRACE(threads);
    const std::string out = std::string("t") + threads + ".wav";
    const Outcome r = run({"render", in, "-o", out, "--legacy", "--threads", threads, "--max-tail", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = cli_test::slurp(root() / out);
    ASSERT_GT(bytes.size(), 48000u * 8u);
    if (first.empty())
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << "differs from the one-thread render";
  }
}

// The song's mean power in eight groups of twelve quarter-Bark bands, dB.
std::array<double, 8> band_groups_db(const Stereo& s) {
  const auto frames = tessaline_core::ear::bands(s.left, s.right);
  std::array<double, 8> out{};
  for (const auto& f : frames)
    for (std::size_t b = 0; b < f.size(); ++b) out[b * 8 / f.size()] += f[b];
  for (double& g : out) g = 10.0 * std::log10(g / static_cast<double>(frames.size()));
  return out;
}

// The exact render is the simpler, earlier model (no level law, strand interaction or release
// floor; the first model's sympathetic strings): on this tune it comes out about 6 dB louder,
// with each band group within 4.5 dB of the streaming balance.
TEST_F(LegacyRender, SoundsLikeTheStreamingPianoBySpectrumAndLevel) {
  const std::string in = tune().string();
  ASSERT_EQ(run({"render", in, "-o", "stream.wav", "--max-tail", "1"}).status, 0);
  ASSERT_EQ(run({"render", in, "-o", "exact.wav", "--legacy", "--max-tail", "1"}).status, 0);
  const auto s = band_groups_db(decode("stream.wav")), e = band_groups_db(decode("exact.wav"));
  double total_s = 0.0, total_e = 0.0;
  for (std::size_t g = 0; g < s.size(); ++g) {
    total_s += std::pow(10.0, s[g] / 10.0);
    total_e += std::pow(10.0, e[g] / 10.0);
  }
  const double level = 10.0 * std::log10(total_e / total_s);
  EXPECT_LT(std::fabs(level), 8.0) << "level of the exact render against the streaming one, dB";
  for (std::size_t g = 0; g < s.size(); ++g) {
    SCOPED_TRACE(testing::Message() << "band group " << g);
    // The balance of the spectrum: each group against the whole.
    EXPECT_LT(std::fabs((e[g] - s[g]) - level), 6.0) << s[g] << " " << e[g];
  }
}

TEST_F(LegacyRender, RefusesWhatItCannotRenderBeforeAnyWork) {
  const std::string tune_path = tune().string();
  std::ofstream(root() / "two.json") << R"({"name": "Two", "layers": [
           {"base": "default", "slot": "A"}, {"base": "default", "slot": "B"}]})";
  std::ofstream(root() / "shifted.json") << R"({"name": "Up", "layers": [{"base": "default", "slot": "A", "octave": 1}]})";
  // Past the 2 hours an offline render can take.
  const std::string long_song =
      song("long.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {7300.0, 0, midi::NoteOff{60}}}).string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-p", "Big Band"}, "error: --legacy renders only the piano, and this sound is a wind instrument: render it "
                           "without --legacy\n"},
      {{"--preset-file", "two.json"},
       "error: --legacy renders a single piano layer, and this sound has 2 layers: render it without --legacy\n"},
      {{"--preset-file", "shifted.json"}, "error: --legacy renders a single piano layer as it is"},
      {{"--load-report", "l.json"}, "error: --load-report measures the streaming engine's blocks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"render", tune_path, "-o", "x.wav", "--legacy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  const Outcome r = run({"render", long_song, "-o", "x.wav", "--legacy", "--max-tail", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: this performance lasts 7300 s with its tail, longer than the 7200 s (2 hours) an offline render "
            "can take: shorten the MIDI file or the tail\n");
  EXPECT_EQ(files_besides({"two.json", "shifted.json", "long.mid", "tune.mid"}), std::vector<std::string>{});
}

// Eleven chunks of notes under a held pedal: a song whose exact render takes a while.
std::vector<midi::TakeEvent> pedalled_song(int notes) {
  std::vector<midi::TakeEvent> ev{{0.0, 0, midi::Sustain{127}}};
  for (int i = 0; i < notes; ++i) {
    const auto key = static_cast<std::uint8_t>(21 + (i * 37) % 88);
    ev.push_back({0.004 * i, 0, midi::NoteOn{key, 70}});
    ev.push_back({0.004 * i + 0.1, 0, midi::NoteOff{key}});
  }
  return ev;
}

TEST_F(LegacyRender, OnATerminalItSaysHowManyNotesAreDone) {
  const std::string in = song("pedalled.mid", pedalled_song(700)).string();
  const std::vector<std::string> args = {"render", in, "-o", "x.wav", "--legacy", "-q", "draft", "--max-tail", "0.5"};
  // Piped, standard error stays quiet.
  const Outcome piped = run(args);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  stderr_to = ::ptsname(terminal);
  const Outcome r = run(args);
  stderr_to.clear();
  // What the terminal was given, read once the program has ended (Linux keeps it until read).
  std::string shown;
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  ::close(terminal);
  ASSERT_EQ(r.status, 0) << shown;

  // "\rexact render: D of 700 notes (P%)" after each chunk of 64 notes, the last ending the line.
  std::vector<int> done;
  const std::string head = "\rexact render: ";
  for (std::size_t at = shown.find(head); at != std::string::npos; at = shown.find(head, at + 1))
    done.push_back(std::stoi(shown.substr(at + head.size())));
  EXPECT_EQ(done.size(), 11u) << shown;
  EXPECT_TRUE(std::ranges::is_sorted(done)) << shown;
  EXPECT_NE(shown.find("\rexact render: 64 of 700 notes (9%)"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\rexact render: 700 of 700 notes (100%)\r\n")) << shown;
}

TEST_F(LegacyRender, RefusesASongWhoseBuffersWouldTakeHalfTheMemory) {
  // Just under 2 hours at 96 kHz: about 40 GB of whole-song buffers.
  const auto memory = platform::physical_memory_bytes();
  ASSERT_TRUE(memory.has_value());
  if (*memory > 70'000'000'000ull) GTEST_SKIP() << "this machine could hold the render";
  const std::string in =
      song("hours.mid", {{0.0, 0, midi::NoteOn{60, 90}}, {7100.0, 0, midi::NoteOff{60}}}).string();
  const Outcome r = run({"render", in, "-o", "x.wav", "--legacy", "--rate", "96000", "--max-tail", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: --legacy would need about ")) << r.err;
  EXPECT_NE(r.err.find("GB of memory for this song, more than half of this machine's "), std::string::npos) << r.err;
  EXPECT_EQ(files_besides({"hours.mid"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace cli_render_test
