// Sorvane started with --make-video on its own Xvfb: the video made in the background with the
// preset given, its news sent to the reply port, the file H.264 and AAC with the index first; the
// window then closes with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "platform/udp.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/osc/message.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;

// Runs the command through the shell and gathers its standard output, in pieces of up to 511
// characters. A pipe that cannot be opened gives an empty string, which then fails the caller's
// comparison.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> top_boxes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as empty, so the list of boxes is empty too.
  const std::string d{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> out;
  // A box header takes 8 bytes, the size and then the name; fewer bytes left over end the walk.
  for (std::size_t i = 0; i + 8 <= d.size();) {
    // Through unsigned char first: a byte above 127 would otherwise be sign-extended and spoil the
    // sum.
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + k])); };
    // The size is big-endian and counts the header: bytes 0, 0, 0, 32 put the next box 32 bytes
    // after this one.
    const std::uint32_t n = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    out.push_back(d.substr(i + 4, 4));
    // Sizes 0 and 1 have special meanings in MP4, and a step of 0 would repeat forever. The box is
    // already listed by then.
    if (n < 8) break;
    i += n;
  }
  return out;
}

class MakeVideoAtStart : public sorvane_test::TempHome {};

TEST_F(MakeVideoAtStart, TheVideoIsMadeInTheBackgroundWithThePresetAndItsNewsGoToTheReplyPort) {
  if (!sorvane_test::xvfb_installed()) GTEST_SKIP() << sorvane_test::kNoXvfb;
  auto x = sorvane_test::Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(x) << x.error();
  const sorvane_test::Xvfb& xvfb = **x;
  const fs::path song = root() / "tune.mid";
  {
    const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {1.5, 0, midi::NoteOff{60}}};
    const auto bytes = midi::to_smf(events);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program opens it.
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Port 0 lets the system pick a free one. It is bound before the program starts, so the first
  // news finds a listener.
  auto news = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(news);
  const std::string port = std::to_string(news->local_port().value_or(0));
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("TESSALINE_HOME", (root() / "home-folder").c_str(), 1);
  auto child = platform::start(std::vector<std::string>{SORVANE_PROGRAM, "--silent", "--osc-in", "0", "--make-video",
                                                        song.string(), "--preset", "Trumpet", "--end-card", "off",
                                                        "--reply-port", port},
                               true);
  ::unsetenv("TESSALINE_HOME");
  ASSERT_TRUE(child) << child.error();
  platform::Child& program = **child;
  // Waits on another thread while this one reads the news. No ASSERT may stand between here and
  // `ended.get()`: an early return would block in the future's destructor until the program ended
  // by itself.
  auto ended = std::async(std::launch::async, [&] { return program.wait(); });

  std::vector<std::string> states;
  std::string path;
  std::vector<std::uint8_t> buffer(2048);
  platform::net::Address from;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  // Goes on through "started" and "progress"; another state, such as "done", ends the loop before
  // the deadline.
  while (std::chrono::steady_clock::now() < deadline && (states.empty() || states.back() == "started" ||
                                                         states.back() == "progress")) {
    // A bounded wait, so that the deadline is looked at again even when nothing arrives.
    const auto n = news->receive_within(buffer, from, 200);
    if (!n) continue;
    std::vector<tessaline::osc::Message> got;
    tessaline::osc::element(std::span(buffer).first(*n), tessaline::osc::Now{}, got);
    for (const auto& m : got) {
      if (m.address != "/tl/video" || m.args.size() != 3) continue;
      states.push_back(std::get<std::string>(m.args[0]));
      path = std::get<std::string>(m.args[2]);
    }
  }
  const auto window = xvfb.wait_window("Sorvane", std::chrono::seconds(60));
  if (window) (void)xvfb.send_close(*window);
  // Without a window to close, or if closing does not end it in time, the program is stopped so
  // that `ended.get()` can return.
  if (!window || ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) program.stop();
  const auto out = ended.get();
  ASSERT_FALSE(states.empty()) << "no news within 180 s";
  EXPECT_EQ(states.front(), "started");
  ASSERT_EQ(states.back(), "done") << path;
  EXPECT_EQ(fs::path(path).parent_path(), root() / "home-folder" / "videos") << "beside the recordings of the home";
  EXPECT_EQ(output_of("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'"), "h264\naac\n");
  const auto boxes = top_boxes(path);
  // A missing `moov` gives `end()`, which is not before `mdat`, so the check below fails then too.
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  EXPECT_TRUE(moov < mdat && mdat != boxes.end()) << "the index first";
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->ended.status, 0) << out->err;
}

}  // namespace
