// The send command as a real process against a JACK MIDI port read by jack_midi_dump: the file
// received whole and in time, exactly the silencing messages on a signal, and its refusals.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/live/live_fixture.hpp"
#include "tests/support/xrun_span.hpp"

namespace {

using live_test::LiveTest;
using sorvane_test::Child;
using sorvane_test::JackServer;
using sorvane_test::XrunSpan;
namespace midi = tessaline_core::midi;

struct Received {
  long frame;
  std::vector<int> bytes;
};

// jack_midi_dump's lines: " 826368: 90 3c 64 note on ...".
std::vector<Received> dumped(const std::string& text) {
  std::vector<Received> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    Received r{};
    try {
      r.frame = std::stol(line.substr(0, colon));
    } catch (...) {
      continue;
    }
    std::istringstream words(line.substr(colon + 1));
    std::string w;
    while (words >> w && w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0])) &&
           std::isxdigit(static_cast<unsigned char>(w[1]))) {
      r.bytes.push_back(std::stoi(w, nullptr, 16));
    }
    if (!r.bytes.empty()) out.push_back(r);
  }
  return out;
}

// What arrived, for failure messages: " frame:bytes" each.
std::string described(const std::vector<Received>& got) {
  std::string seen;
  for (const auto& g : got) seen += fmt::format(" {}:{:02x}", g.frame, fmt::join(g.bytes, " "));
  return seen;
}

class SendTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    jack = std::make_unique<JackServer>(root());
    ASSERT_TRUE(jack->ready()) << jack->log();
    extra_env = jack->env();
    // Line-buffered, so that its log holds every message as it comes.
    dump = std::make_unique<Child>(std::vector<std::string>{"stdbuf", "-oL", "jack_midi_dump", "-a"}, jack->env(),
                                   root() / "dump.log");
    ASSERT_TRUE(port_appears(*jack, "midi-monitor:input"));
  }
  void TearDown() override {
    if (HasFailure() && jack) std::fprintf(stderr, "the server's log:\n%s\n", jack->log().c_str());
    // The server first: a server whose client was killed before it sometimes dies without
    // leaving JACK's table of servers, which holds only eight.
    jack.reset();
    dump.reset();
    LiveTest::TearDown();
  }
  // What arrived since the last call: once `expected` messages are there (a loaded machine may
  // print them late), and whatever else comes in the moment after.
  std::vector<Received> received(std::size_t expected = 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string fresh;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::string log = cli_test::slurp(root() / "dump.log");
      fresh = log.substr(std::min(read_, log.size()));
    } while (dumped(fresh).size() < expected && std::chrono::steady_clock::now() < give_up);
    read_ += fresh.size();
    return dumped(fresh);
  }
  // The tests' server is synchronous: it waits for a late client rather than dropping its
  // cycle's MIDI, so every message must come whatever the load. Its xruns over a check (an
  // XrunSpan) are printed when that fails.
  static constexpr int tries = 3;
  std::size_t read_ = 0;
  std::unique_ptr<JackServer> jack;
  std::unique_ptr<Child> dump;
};

TEST_F(SendTest, AFileArrivesWholeAndInTime) {
  std::vector<midi::TakeEvent> ev;
  const double times[] = {0.3, 0.55, 0.8, 1.3};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto key = static_cast<std::uint8_t>(60 + i);
    ev.push_back({times[i], static_cast<std::uint8_t>(i), midi::NoteOn{key, static_cast<std::uint8_t>(80 + i)}});
    ev.push_back({times[i] + 0.1, static_cast<std::uint8_t>(i), midi::NoteOff{key}});
  }
  ev.push_back({0.5, 1, midi::Sustain{127}});
  ev.push_back({1.0, 1, midi::Sustain{0}});
  const std::string f = song("song.mid", ev);
  const std::vector<std::vector<int>> want = {{0x90, 60, 80}, {0x80, 60, 0},  {0xB1, 64, 127}, {0x91, 61, 81},
                                              {0x81, 61, 0},  {0x92, 62, 82}, {0x82, 62, 0},   {0xB1, 64, 0},
                                              {0x93, 63, 83}, {0x83, 63, 0},  {0xB1, 64, 0}};
  for (int attempt = 1; attempt <= tries; ++attempt) {
    const XrunSpan span(*jack);
    const auto r = run({"send", f, "--port", "MIDI-MONITOR"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "sending song.mid to midi-monitor:input from 0.0 s (1 s long); any key stops\n"
                     "done: 11 messages sent, 0 lost\n");
    const auto got = received(want.size());
    ASSERT_EQ(got.size(), want.size()) << described(got) << "\nxruns " << span.count();
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].bytes, want[i]) << i;
    // As far apart as in the file: within a couple of milliseconds of the sender's steps and one
    // period of the server, widened for a loaded machine. The sender follows the wall clock and a
    // loaded server's cycles bunch up, so only the timing may be tried again; a run over which
    // the server dropped cycles says nothing of it.
    const double at[] = {0.3, 0.4, 0.5, 0.55, 0.65, 0.8, 0.9, 1.0, 1.3, 1.4};
    bool in_time = true;
    for (std::size_t i = 1; i < 10; ++i) {
      in_time = in_time && std::fabs(static_cast<double>(got[i].frame - got[0].frame) - (at[i] - at[0]) * 48000.0) <= 480.0;
    }
    if (in_time) break;
    if (attempt < tries) continue;
    if (!span.steady("the notes' spacing")) break;
    for (std::size_t i = 1; i < 10; ++i) {
      EXPECT_NEAR(static_cast<double>(got[i].frame - got[0].frame), (at[i] - at[0]) * 48000.0, 480.0)
          << i << " xruns " << span.count();
    }
  }
}

// Messages of jack_midi_dump's log that reached its port: those it printed, and those its own
// queue had no room for (it says so for each).
std::size_t arrived(const std::string& log) {
  std::size_t skipped = 0;
  for (auto at = log.find("ringbuffer was full"); at != std::string::npos; at = log.find("ringbuffer was full", at + 1))
    ++skipped;
  return dumped(log).size() + skipped;
}

TEST_F(SendTest, ABurstLargerThanACycleArrivesWholeAndTheDroppedNotesAreCounted) {
  // 3,000 notes at one instant: a 128-frame cycle's port buffer holds about 127.
  constexpr std::size_t n = 3000;
  std::vector<midi::TakeEvent> ev;
  for (std::size_t i = 0; i < n; ++i) {
    const auto key = static_cast<std::uint8_t>(21 + i % 88);
    const auto channel = static_cast<std::uint8_t>(i / 88 % 16);
    ev.push_back({0.2, channel, midi::NoteOn{key, 90}});
    ev.push_back({0.6, channel, midi::NoteOff{key}});
  }
  // Below A0 and above C8: the file reader leaves them out.
  ev.push_back({0.3, 0, midi::NoteOn{12, 90}});
  ev.push_back({0.3, 0, midi::NoteOn{120, 90}});
  ev.push_back({0.4, 0, midi::NoteOff{12}});
  ev.push_back({0.4, 0, midi::NoteOff{120}});
  const std::string f = song("burst.mid", ev);
  const XrunSpan span(*jack);
  const auto r = run({"send", f, "--port", "midi-monitor"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "sending burst.mid to midi-monitor:input from 0.0 s (1 s long); any key stops\n"
                   "done: 6000 messages sent, 0 lost\n\twarning: 2 notes outside A0-C8 were dropped\n");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string log;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = cli_test::slurp(root() / "dump.log");
  } while (arrived(log) < 2 * n && std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(arrived(log), 2 * n) << "xruns " << span.count();
  // Paced: the note-ons went out over several cycles, none holding more than a cycle can.
  std::map<long, std::size_t> per_cycle;
  for (const auto& g : dumped(log)) {
    if ((g.bytes[0] & 0xF0) == 0x90) ++per_cycle[g.frame];
  }
  EXPECT_GE(per_cycle.size(), 2u) << described(dumped(log)).substr(0, 2000);
}

TEST_F(SendTest, ASignalSilencesExactlyWhatWasStarted) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    std::vector<midi::TakeEvent> ev = {
        {0.1, 2, midi::Controller{1, 40}},   {0.1, 2, midi::Controller{11, 90}},
        {0.2, 2, midi::NoteOn{60, 100}},     {0.2, 2, midi::NoteOn{64, 100}},    {0.25, 2, midi::Sustain{127}},
        {0.3, 2, midi::PitchBend{2000}},     {0.35, 2, midi::Soft{60}},          {0.4, 2, midi::NoteOff{64}},
        {30.0, 2, midi::NoteOff{60}},
    };
    const std::string f = song("held.mid", ev);
    const std::vector<std::vector<int>> want = {
        {0xB2, 1, 40},  {0xB2, 11, 90},     {0x92, 60, 100}, {0x92, 64, 100}, {0xB2, 64, 127},
        {0xE2, (2000 + 8192) & 0x7F, (2000 + 8192) >> 7}, {0xB2, 67, 60},   {0x82, 64, 0},
        // The silence: the held note off, the pedals up, the bend centred; expression and the
        // other controllers stay as they are (the file reader keeps no volume or pan).
        {0x82, 60, 0}, {0xB2, 64, 0}, {0xE2, 0x00, 0x40}, {0xB2, 67, 0}};
    const XrunSpan span(*jack);
    const pid_t pid = spawn({"send", f, "--port", "midi-monitor"});
    // The signal once everything before the long note's end has come, however long that took.
    auto got = received(8);
    ::kill(pid, sig);
    const auto r = finish(pid);
    EXPECT_EQ(r.status, 0) << sig << r.err;
    const auto rest = received(want.size() - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    std::vector<std::vector<int>> bytes;
    for (const auto& g : got) bytes.push_back(g.bytes);
    EXPECT_EQ(bytes, want) << sig << " xruns " << span.count();
    EXPECT_TRUE(r.err.ends_with("done: 12 messages sent, 0 lost\n")) << r.err;
  }
}

TEST_F(SendTest, AStartBeyondTheEndEndsAtOnceAfterThePortOpened) {
  const std::string f = taps("a.mid", {0.1});
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = run({"send", f, "--port", "midi-monitor", "--from", "1:05"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "sending a.mid to midi-monitor:input from 65.0 s (0 s long); any key stops\n"
                   "done: 0 messages sent, 0 lost\n");
  // Not the 65 s up to the start: a bound far above a slow server's letting the client in.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 30.0) << "it ended " << took << " s after it was started";
  EXPECT_TRUE(received().empty()) << "nothing before the start is sent";
}

TEST_F(SendTest, RefusalsAndTheList) {
  const std::string f = taps("a.mid", {0.1});
  auto r = run({"send", f, "--from", "1m5s"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "error: --from: cannot read '1m5s' as a time\n");
  r = run({"send", f, "--port", "nowhere"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "error: no MIDI output port matching 'nowhere' (there are: midi-monitor:input)\n");
  r = run({"send", "missing.mid"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("error: missing.mid: No such file")) << r.err;
  r = run({"send", "missing.mid", "--list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "midi-monitor:input\n");
  r = run({"send", "--list"});
  EXPECT_EQ(r.status, 2) << "the file is required even for the list";
  r = run({"send", f, "--from", "-5"});
  EXPECT_EQ(r.status, 2) << "a hyphenated word is not taken as the value";
  r = run({"send", f, "--list", "--list"});
  EXPECT_EQ(r.status, 2) << r.err;
  extra_env = {"JACK_DEFAULT_SERVER=" + sorvane_test::unique_name("none")};
  r = run({"send", f, "--port", "x"});
  EXPECT_EQ(r.err, "error: no MIDI output port matching 'x' (this machine has none)\n");
}

}  // namespace

namespace {

// The program on a terminal of its own (a pseudo-terminal); the test holds the other side.
struct OnTerminal {
  pid_t pid = -1;
  int master = -1;
  std::string seen;
  OnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv_text = {SORVANE_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      std::vector<char*> argv, envp;
      for (auto& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<std::string> env_text = env;
      for (auto& e : env_text) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~OnTerminal() {
    if (master >= 0) ::close(master);
  }
  // Reads what the program writes until `text` shows or the time is up.
  bool shows(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) {
        char buf[512];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
      }
    }
    return seen.find(text) != std::string::npos;
  }
  bool canonical() const {
    termios t{};
    ::tcgetattr(master, &t);
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
  }
  int wait() {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
};

}  // namespace

TEST_F(SendTest, OnATerminalAKeyOrASignalStopsItAndTheTerminalIsRestored) {
  const std::string f = song("long.mid", {{0.3, 0, midi::NoteOn{60, 100}}, {20.0, 0, midi::NoteOff{60}}});
  std::vector<std::string> env = {"HOME=" + (root() / "home").string(), "PATH=/usr/bin:/bin"};
  env.insert(env.end(), jack->env().begin(), jack->env().end());
  const XrunSpan span(*jack);
  std::vector<Received> seen;
  const auto count = [&](const std::vector<int>& bytes) {
    return static_cast<std::size_t>(std::ranges::count_if(seen, [&](const Received& r) { return r.bytes == bytes; }));
  };
  const std::vector<int> on = {0x90, 60, 100}, off = {0x80, 60, 0};
  std::size_t round = 0;
  for (int how : {0, SIGINT, SIGTERM, SIGHUP}) {
    ++round;
    OnTerminal term({"send", (root() / f).string(), "--port", "midi-monitor"}, env);
    ASSERT_GT(term.pid, 0);
    // Its first line comes once both of its JACK clients are in: slow on a loaded machine.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(term.shows("any key stops", static_cast<int>(kPortWait * 1000)))
        << "signal " << how << ", after "
        << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() << " s it had written: '"
        << term.seen << "'";
    // Its terminal taken for keys, and the note sounding, however late a loaded machine gets there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (term.canonical() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(term.canonical()) << "keys come one by one, unechoed (signal " << how << ", 30 s after its line)";
    const auto sounding = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count(on) < round && std::chrono::steady_clock::now() < sounding) {
      for (const auto& r : received()) seen.push_back(r);
    }
    EXPECT_EQ(count(on), round) << "signal " << how << ":" << described(seen);
    if (how == 0) {
      ASSERT_EQ(::write(term.master, "x", 1), 1);
    } else {
      ::kill(term.pid, how);
    }
    EXPECT_EQ(term.wait(), 0) << how;
    EXPECT_TRUE(term.canonical()) << how;
  }
  // The last release may come a moment after its program ended.
  const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count(off) < 4 && std::chrono::steady_clock::now() < released) {
    for (const auto& r : received()) seen.push_back(r);
  }
  EXPECT_EQ(count(on), 4u) << "xruns " << span.count() << ":" << described(seen);
  EXPECT_EQ(count(off), 4u) << "every stop released the note; xruns " << span.count() << ":" << described(seen);
}
