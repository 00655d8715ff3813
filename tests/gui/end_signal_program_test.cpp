// The program itself on a private Xvfb with the silent output and OSC on, ended by a signal in
// the middle of its work: a part rendered for the companion, a take being recorded, a video being
// made. The first signal ends it as the window's close does (status 0, the work cancelled and
// answered, the take kept); a second ends it at once, its part files removed all the same.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/osc/message.hpp"
#include "tests/support/program_window.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
using Args = std::vector<tessaline::osc::Arg>;

// Files under `folder` whose names end in `ending`, at any depth.
std::vector<std::string> files_ending(const fs::path& folder, std::string_view ending) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(ending)) out.push_back(it->path().string());
  return out;
}

// Part files under `folder` at any depth: "<name>.<pid>.part", a video's ".mp4.part" and ".part2".
std::vector<std::string> part_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const char* ending : {".part", ".part2"})
    for (auto& f : files_ending(folder, ending)) out.push_back(std::move(f));
  return out;
}

class EndSignalProgram : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    auto c = platform::net::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(c);
    client.emplace(std::move(*c));
  }
  void TearDown() override {
    program.reset();  // before its display goes
    display.reset();
    ::unsetenv("DISPLAY");
    TempHome::TearDown();
  }
  // The program on an Xvfb of the test's, listening for OSC on a free port.
  void start() {
    auto x = Xvfb::start(1920, 1080, root() / "xvfb.log");
    ASSERT_TRUE(x) << x.error();
    display = std::move(*x);
    auto s = platform::net::UdpSocket::bind_loopback(0);
    ASSERT_TRUE(s);
    port = s->local_port().value_or(0);
    s = std::unexpected(platform::net::BindError{});
    auto started = ProgramWindow::start(SORVANE_PROGRAM, *display, root() / "home-folder", port);
    ASSERT_TRUE(started) << started.error();
    program = std::move(*started);
  }
  void send(std::string_view address, const Args& args) {
    ASSERT_TRUE(client->send_to(tessaline::osc::encode(address, args), {platform::net::kLoopback, port}));
  }
  // The messages to `address` that came back within `seconds`, until `enough` holds for them.
  std::vector<Args> wait_for(std::string_view address, const std::function<bool(const std::vector<Args>&)>& enough,
                             double seconds = 60.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::uint8_t> buffer(65536);
    platform::net::Address from;
    while (!enough(seen[std::string(address)]) && std::chrono::steady_clock::now() < until) {
      const auto n = client->receive_within(buffer, from, 50);
      if (!n) continue;
      std::vector<tessaline::osc::Message> got;
      tessaline::osc::element(std::span(buffer).first(*n), tessaline::osc::Now{}, got);
      for (auto& m : got) seen[m.address].push_back(std::move(m.args));
    }
    return seen[std::string(address)];
  }
  // Round trips through the window's loop, which answers the companion's room questions itself:
  // what the window was given before (a key, a note) has been taken by the time this returns.
  void through_the_window() {
    for (int i = 0; i < 3; ++i) {
      const std::size_t before = seen["/tl/space_error"].size();
      send("/tl/space", {std::string("no such room")});
      const auto answers = wait_for("/tl/space_error", [&](const std::vector<Args>& a) { return a.size() > before; });
      ASSERT_GT(answers.size(), before) << "the window answered no question about a room within 60 s";
    }
  }
  // A MIDI file of one held note and a last event at `seconds`.
  fs::path song(double seconds) const {
    const fs::path p = root() / "song.mid";
    const std::vector<midi::TakeEvent> ev{
        {0.1, 0, midi::NoteOn{60, 100}}, {0.6, 0, midi::NoteOff{60}}, {seconds, 0, midi::Controller{1, 10}}};
    const auto bytes = midi::to_smf(ev);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return p;
  }
  std::string text_of(const tessaline::osc::Arg& a) {
    const auto* s = std::get_if<std::string>(&a);
    return s ? *s : std::string();
  }

  std::unique_ptr<Xvfb> display;
  std::unique_ptr<ProgramWindow> program;
  std::optional<platform::net::UdpSocket> client;
  std::uint16_t port = 0;
  std::map<std::string, std::vector<Args>> seen;
};

TEST_F(EndSignalProgram, ATermDuringACompanionRenderCancelsItAnswersAndEndsWithStatusZero) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start();
  if (!program) return;
  const fs::path out = root() / "part.wav";
  // A quarter of an hour of song keeps the render busy long after the signal; the second
  // request's "busy" shows the first under way.
  const fs::path midi = song(900.0);
  send("/tl/render", {midi.string(), out.string(), std::int32_t{1}});
  send("/tl/render", {midi.string(), (root() / "other.wav").string(), std::int32_t{2}});
  const auto busy = wait_for("/tl/rendered", [](const std::vector<Args>& a) { return !a.empty(); });
  ASSERT_EQ(busy.size(), 1u) << "no answer to the second request";
  ASSERT_EQ(busy[0], (Args{std::int32_t{2}, std::string("busy"), (root() / "other.wav").string(),
                           std::string("Sorvane is rendering another part.")}));
  program->signal(SIGTERM);
  const auto answers = wait_for("/tl/rendered", [](const std::vector<Args>& a) { return a.size() >= 2; });
  ASSERT_EQ(answers.size(), 2u) << "the render was never answered";
  EXPECT_EQ(answers[1], (Args{std::int32_t{1}, std::string("cancelled"), out.string(),
                              std::string("Sorvane was closed before the part was written.")}));
  const auto ended = program->end();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->ended.ok()) << "status " << ended->ended.status << ", signal " << ended->ended.signal << ": "
                                 << ended->err;
  EXPECT_EQ(part_files(root()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(EndSignalProgram, ATakeBeingRecordedIsWrittenWhenATermEndsTheProgram) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start();
  if (!program) return;
  const std::string window = std::to_string(program->window());
  // Record (the z key), then notes by OSC into the take. The key is an event the display server
  // sends on when it gets to it: a question on the same connection after it (the window's name)
  // has it sent before xdotool returns, and the round trips have the window take it before the
  // notes, which would otherwise find nothing ready to record on a loaded machine.
  ASSERT_TRUE(display->command("xdotool windowfocus --sync " + window + " key --window " + window + " z getwindowname " +
                               window));
  through_the_window();
  for (int i = 0; i < 10; ++i) {
    send("/tl/note_on", {std::int32_t{60 + i}, std::int32_t{100}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send("/tl/note_off", {std::int32_t{60 + i}});
  }
  through_the_window();
  ASSERT_EQ(files_ending(root(), ".flac"), std::vector<std::string>{}) << "a take written before its end";
  program->signal(SIGHUP);
  const auto ended = program->end();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->ended.ok()) << "status " << ended->ended.status << ", signal " << ended->ended.signal << ": "
                                 << ended->err;
  const auto takes = files_ending(root() / "home-folder", ".flac");
  EXPECT_EQ(takes.size(), 1u) << "no take written; the program said: " << ended->err;
  EXPECT_EQ(part_files(root()), std::vector<std::string>{});
}

TEST_F(EndSignalProgram, ASecondSignalEndsItAtOnceAndLeavesNoPartFile) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start();
  if (!program) return;
  // A video asked for by the companion, its part files made as it starts.
  send("/tl/make_video", {song(600.0).string(), std::string("Long")});
  const auto news = wait_for("/tl/video", [](const std::vector<Args>& a) { return !a.empty(); });
  ASSERT_FALSE(news.empty()) << "no news of the video";
  ASSERT_EQ(text_of(news[0][0]), "started") << text_of(news[0].back());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (files_ending(root(), ".mp4.part").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(files_ending(root(), ".mp4.part").empty()) << "no part file of the video";
  // Two signals of different kinds, both pending at once (two alike would merge into one): the
  // second comes while the first's close has barely begun.
  program->signal(SIGHUP);
  program->signal(SIGINT);
  const auto ended = program->end();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->ended.signal == SIGINT || ended->ended.signal == SIGHUP)
      << "not ended by the second signal: status " << ended->ended.status << ", signal " << ended->ended.signal << ": "
      << ended->err;
  EXPECT_EQ(part_files(root()), std::vector<std::string>{});
}

// The same program answering the companion's requests.
using CompanionProgram = EndSignalProgram;

TEST_F(CompanionProgram, EveryRequestOfABurstOfTwoHundredIsAnswered) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start();
  if (!program) return;
  constexpr std::size_t kBurst = 200;
  for (std::size_t i = 0; i < kBurst; ++i) {
    send("/tl/render", {std::string("/no/such.mid"), std::string("relative.wav"), static_cast<std::int32_t>(i)});
    // Read as they come, so that the test's own socket never overflows.
    if (i % 20 == 19) (void)wait_for("/tl/rendered", [](const std::vector<Args>&) { return false; }, 0.01);
  }
  const auto answers = wait_for("/tl/rendered", [](const std::vector<Args>& a) { return a.size() >= kBurst; });
  std::set<std::int32_t> ids;
  for (const Args& a : answers) ids.insert(std::get<std::int32_t>(a[0]));
  EXPECT_EQ(ids.size(), kBurst) << answers.size() << " answers";
  const auto closed = program->close(*display);
  EXPECT_TRUE(closed) << closed.error();
}

TEST_F(CompanionProgram, ARequestOfFortyThousandBytesIsAnswered) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start();
  if (!program) return;
  const std::string output = "/" + std::string(40000, 'o') + ".wav";
  send("/tl/render", {std::string("/a.mid"), output, std::int32_t{4}});
  const auto answers = wait_for("/tl/rendered", [](const std::vector<Args>& a) { return !a.empty(); });
  ASSERT_EQ(answers.size(), 1u) << "no answer";
  ASSERT_EQ(answers[0].size(), 4u);
  EXPECT_EQ(answers[0][0], tessaline::osc::Arg(std::int32_t{4}));
  EXPECT_EQ(text_of(answers[0][1]), "error");
  EXPECT_EQ(text_of(answers[0][3]), "Sorvane answers no request with a text over 16384 bytes; this one has 40005.");
  const auto closed = program->close(*display);
  EXPECT_TRUE(closed) << closed.error();
}

}  // namespace
}  // namespace sorvane_test
