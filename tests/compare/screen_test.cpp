// The compare command end to end on real renders made by the render command: the listing, its
// refusals, and the screen in a tmux pane with the silent output, driven by keys and the mouse,
// put back when it ends by q or by a signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "tessaline-core/midi/to_smf.hpp"
#include "tests/cli/cli_run.hpp"
#include "tests/compare/tmux_screen.hpp"
#include "tests/support/processes.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
using compare_test::TmuxScreen;

class CompareRun : public cli_test::CliTest {
 protected:
  // Two renders of a three-second tune, and the tune itself beside them.
  void SetUp() override {
    CliTest::SetUp();
    std::vector<midi::TakeEvent> ev;
    const std::uint8_t line[6] = {72, 74, 76, 77, 76, 72};
    for (int i = 0; i < 6; ++i) {
      ev.push_back({0.5 * i, 0, midi::NoteOn{line[i], 100}});
      ev.push_back({0.5 * i + 0.45, 0, midi::NoteOff{line[i]}});
    }
    const auto bytes = midi::to_smf(ev);
    fs::create_directories(root() / "r");
    std::ofstream(root() / "r" / "tune.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (const auto& [file, preset] : {std::pair{"r/tune_1_band.wav", "Big Band"}, {"r/tune_2_soul.flac", "Soul Horns"}}) {
      const auto r = run({"render", "r/tune.mid", "-o", file, "-p", preset, "--max-tail", "1"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  std::vector<std::string> env() const {
    return {"HOME=" + (root() / "home").string(), "XDG_CONFIG_HOME=" + (root() / "config").string(),
            "XDG_CACHE_HOME=" + (root() / "cache").string(), "XDG_RUNTIME_DIR=" + (root() / "run").string(),
            "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TESSALINE_OUTPUT=silent", "JACK_NO_START_SERVER=1"};
  }
  std::vector<std::string> compare(std::vector<std::string> extra) const {
    std::vector<std::string> a = {SORVANE_CLI_PATH, "compare", "r"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

std::string line_with(const std::string& screen, const std::string& text) {
  const std::size_t at = screen.find(text);
  if (at == std::string::npos) return {};
  const std::size_t start = screen.rfind('\n', at) + 1;
  return screen.substr(start, screen.find('\n', at) - start);
}

TEST_F(CompareRun, ListsPiecesLengthsAndMatchingGains) {
  extra_env = {"TESSALINE_OUTPUT=silent"};
  const auto r = run({"compare", "r", "--list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The tune's last note ends at 2.95 s; the render keeps up to a second of tail.
  EXPECT_TRUE(r.out.starts_with("tune  (0:0")) << r.out;
  EXPECT_NE(r.out.find("\n  1  1 band                   "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" dB  r/tune_1_band.wav\n  2  2 soul                   "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(" dB  r/tune_2_soul.flac\n")) << r.out;
  const auto plain = run({"compare", "r", "--list", "--no-match"});
  EXPECT_NE(plain.out.find("1 band                    +0.0 dB  r/tune_1_band.wav"), std::string::npos) << plain.out;
}

TEST_F(CompareRun, Refusals) {
  const auto one = run({"compare", "r/tune_1_band.wav"});
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.err, "loading ...\nerror: give at least two audio files (or a folder holding them)\n");
  const auto origin = run({"compare", "r", "--origin", "abc"});
  EXPECT_EQ(origin.status, 2);
  EXPECT_EQ(origin.err, "error: --origin: cannot read 'abc' as a time\n");
  const auto text = run({"compare", "r/tune.mid", "r/tune_1_band.wav", "--list"});
  EXPECT_EQ(text.status, 2);
  EXPECT_TRUE(text.err.starts_with("error: r/tune.mid: ")) << text.err;
  const auto none = run({"compare"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("not provided:\n  <PATHS>...\n"), std::string::npos) << none.err;
}

TEST_F(CompareRun, ScreenSwitchesMarksSeeksAndQuits) {
  TmuxScreen t(root(), compare({"--midi-out", "nowhere-at-all", "--origin", "0:01.5"}), env());
  std::string s = t.wait_for(" sorvane-cli compare ");
  ASSERT_NE(s.find(" sorvane-cli compare   silent output   loudness matched"), std::string::npos) << s;
  EXPECT_EQ(t.format("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}"), "1 1 1");
  EXPECT_NE(s.find("\n  1 band    2 soul\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" r/tune_1_band.wav   ("), std::string::npos) << s;
  EXPECT_NE(s.find("origin at 0:01.5: switching jumps back there"), std::string::npos) << s;
  // No port matches: the status line says so and no "MIDI out" version is offered.
  EXPECT_NE(s.find(" no MIDI out: there is no MIDI output port matching 'nowhere-at-all' ("), std::string::npos) << s;
  EXPECT_EQ(s.find("3 MIDI out"), std::string::npos) << s;
  EXPECT_EQ(s.find(" MIDI out: the piece's MIDI"), std::string::npos) << s;

  t.keys("Right");
  s = t.wait_for(" r/tune_2_soul.flac   (");
  EXPECT_NE(s.find(" r/tune_2_soul.flac   ("), std::string::npos) << s;
  t.keys("m");
  s = t.wait_for(" marked: ");
  EXPECT_NE(s.find(" marked: tune  at 0:01.5  (heard: 2 soul)"), std::string::npos) << s;
  EXPECT_EQ(cli_test::slurp(root() / "r" / "compare_marks.txt"), "tune  at 0:01.5  (heard: 2 soul)\n");

  t.keys("c Space");
  s = t.wait_for("   paused   no origin: switching keeps the position");
  EXPECT_NE(s.find("   paused   no origin"), std::string::npos) << s;
  // A click at the timeline's right end (cells from column 2, row 5 counted from 0) sets the
  // origin on the last frame and plays from there.
  t.bytes("\x1b[<0;98;6M");
  t.bytes("\x1b[<0;98;6m");
  s = t.wait_until([](const std::string& x) { return x.find("origin at ") != std::string::npos; });
  const std::string times = line_with(s, "origin at ");
  EXPECT_EQ(times.find("paused"), std::string::npos) << times;
  const std::string length = times.substr(times.find(" / ") + 3, 6);
  EXPECT_NE(times.find("origin at " + length), std::string::npos) << times;

  t.keys("Q");  // upper case does nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(t.ended());
  t.keys("q");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(t.format("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}"), "0 0 0");
  s = t.screen();
  EXPECT_NE(s.find("loading ..."), std::string::npos) << s;
  EXPECT_EQ(s.find("sorvane-cli compare"), std::string::npos) << s;
}

TEST_F(CompareRun, SignalsPutTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    TmuxScreen t(root(), compare({"--no-midi", "--no-match"}), env());
    const std::string s = t.wait_for(" sorvane-cli compare ");
    ASSERT_NE(s.find("levels as in the files"), std::string::npos) << s;
    ASSERT_EQ(t.format("#{alternate_on}"), "1");
    ASSERT_EQ(::kill(t.pid(), sig), 0);
    EXPECT_EQ(t.wait_exit(), 0) << sig;
    EXPECT_EQ(t.format("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}"), "0 0 0") << sig;
  }
  // A crash puts the terminal back too, then goes on as a crash.
  TmuxScreen t(root(), compare({"--no-midi"}), env());
  ASSERT_NE(t.wait_for(" sorvane-cli compare ").find("loudness matched"), std::string::npos);
  ASSERT_EQ(::kill(t.pid(), SIGSEGV), 0);
  const int status = t.wait_exit();
  EXPECT_NE(status, 0);  // killed by the signal, or reported by a sanitizer that takes it
  EXPECT_NE(status, -1);
  EXPECT_EQ(t.format("#{alternate_on} #{mouse_button_flag} #{mouse_sgr_flag}"), "0 0 0");
}

TEST_F(CompareRun, MidiOutVersionPlaysTheFileToThePortAndSilencesItAtTheEnd) {
  sorvane_test::JackServer jack(root());
  // JACK takes a fixed number of servers per machine; other programs' servers may hold them all.
  if (!jack.ready() && jack.log().find("Too many servers already active") != std::string::npos)
    GTEST_SKIP() << "every JACK server slot of this machine is taken";
  ASSERT_TRUE(jack.ready()) << jack.log();
  // Line-buffered, so that its log can be read as it comes.
  auto dump = std::make_unique<sorvane_test::Child>(std::vector<std::string>{"stdbuf", "-oL", "jack_midi_dump", "-a"},
                                                    jack.env(), root() / "dump.log");
  std::string jack_env;
  for (const auto& e : jack.env()) jack_env += e + " ";
  const auto listed = [&] {
    return shell(jack_env + std::string(sorvane_test::kToolDeadline) + "jack_lsp").find("midi-monitor:input") != std::string::npos;
  };
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !listed() && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(listed()) << "jack_midi_dump's port not listed within 60 s: " << cli_test::slurp(root() / "dump.log");

  auto e = env();
  e.insert(e.end(), jack.env().begin(), jack.env().end());
  TmuxScreen t(root(), compare({"--midi-out", "MIDI-MONITOR"}), e);
  std::string s = t.wait_for("3 MIDI out");
  ASSERT_NE(s.find("  1 band    2 soul    3 MIDI out"), std::string::npos) << s;
  EXPECT_NE(s.find(" 0            MIDI out: the piece's MIDI goes to the MIDI port"), std::string::npos) << s;
  t.keys("0");
  s = t.wait_for(" r/tune.mid sent to midi-monitor:input: the instrument listening there plays");
  EXPECT_NE(s.find("sent to midi-monitor:input"), std::string::npos) << s;
  const auto counts = [&] {
    const std::string log = cli_test::slurp(root() / "dump.log");
    std::pair<int, int> n{0, 0};
    for (const char* key : {"48", "4a", "4c", "4d"}) {
      n.first += log.find(std::string(": 90 ") + key + " 64") != std::string::npos;
      n.second += log.find(std::string(": 80 ") + key + " ") != std::string::npos;
    }
    return n;
  };
  // Quit once the port has heard every key of the tune, however long a loaded machine takes.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       counts().first < 4 && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t.keys("q");
  EXPECT_EQ(t.wait_exit(), 0);
  // What the quit silenced reaches the dump in a cycle or two.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       counts().first != counts().second && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto [ons, offs] = counts();
  dump.reset();
  const std::string log = cli_test::slurp(root() / "dump.log");
  // The server is synchronous: a late client delays its cycle instead of losing what it wrote.
  EXPECT_GE(ons, 3) << log << "\nxruns " << jack.xruns();
  EXPECT_EQ(ons, offs) << log << "\nxruns " << jack.xruns();
}

}  // namespace
