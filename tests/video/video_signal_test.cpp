// A signal while a video is encoded ends the program as the signal does, taking the part files
// with it: no "*.mp4.part" is left in the folder, and the file at --output is the old one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_run.hpp"
#include "tests/video/midi_files.hpp"

namespace {

using cli_test::Outcome;
using Clock = std::chrono::steady_clock;

class VideoSignal : public cli_test::CliTest {
 protected:
  // Two minutes of notes, so that encoding is well under way when the signal comes.
  void long_song() const {
    video_test::Track t;
    for (std::uint32_t i = 0; i < 240; ++i) {
      const auto key = static_cast<std::uint8_t>(48 + i % 24);
      t.push_back({i * 480, video_test::on(key)});
      t.push_back({i * 480 + 400, video_test::off(key)});
    }
    put("long.mid", video_test::smf({t}));
  }

  // The names in the folder with ".mp4" in them.
  std::vector<std::string> videos_in(const std::filesystem::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().find(".mp4") != std::string::npos) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  }

  // Once the encoder has written into a part file: its size, or 0 when none came before the deadline.
  std::uintmax_t wait_for_encoding(const std::filesystem::path& folder, pid_t pid) const {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename();
        const auto size = std::filesystem::file_size(e.path(), ec);
        if (name.ends_with(".mp4.part") && !ec && size > 0) return size;
      }
      siginfo_t ended{};  // it ended (or failed) first: left for finish() to collect
      if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid)
        return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
};

TEST_F(VideoSignal, ASignalWhileEncodingLeavesNoPartFileAndTheOldVideo) {
  long_song();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    put("clip.mp4", "the old video");
    const pid_t pid = spawn({"video", "long.mid", "-p", "Trumpet", "-o", "clip.mp4", "--software"});
    ASSERT_GT(pid, 0);
    const std::uintmax_t written = wait_for_encoding(root(), pid);
    if (written == 0) {
      ::kill(pid, SIGKILL);
      const Outcome r = finish(pid);
      FAIL() << "no part file was written into within the deadline; the program said: " << r.err;
    }
    ASSERT_EQ(::kill(pid, sig), 0);
    const Outcome r = finish(pid);
    EXPECT_EQ(r.status, 128 + sig) << "after " << written << " bytes; it said: " << r.err;
    EXPECT_EQ(videos_in(root()), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(cli_test::slurp(root() / "clip.mp4"), "the old video");
  }
}

}  // namespace
