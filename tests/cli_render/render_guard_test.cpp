// An interruption while a file is being written takes the writer's temporary file with it: the
// guard must know the name each writer uses, and its handler must end the process as the signal
// would have.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/render/output_files.hpp"
#include "tessaline/cli/render_guard.hpp"
#include "tessaline/files/part_file.hpp"

namespace {

namespace fs = std::filesystem;

// In a child: starts `write` on a thread, waits until the writer's temporary file shows up under
// the guard's name (or the write ends without one: exit 3), then sends itself SIGTERM.
int interrupted_child(const fs::path& path, const std::function<void()>& write) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::vector<fs::path> paths = {path};
    tessaline::cli::RenderGuard guard(paths);
    const fs::path part = tessaline::part_path(path);
    std::thread writer(write);
    writer.detach();
    for (;;) {
      if (fs::exists(part)) ::raise(SIGTERM);
      if (fs::exists(path)) ::_exit(3);
    }
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : WEXITSTATUS(ws);
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "guard-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    root_ = t;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::vector<std::string> left_over() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_)) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path root_;
};

TEST_F(GuardTest, SignalDuringAWavWriteRemovesItsTemporaryFileAndEndsTheProcess) {
  const fs::path path = root_ / "big.wav";
  const std::vector<float> samples(8'000'000, 0.25f);
  const int status = interrupted_child(path, [&] {
    const std::span<const float> ch[2] = {samples, samples};
    (void)tessaline::audio_out::write_wav(path, {.channels = 2, .rate = 48000}, ch);
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(left_over(), std::vector<std::string>{});
}

TEST_F(GuardTest, SignalDuringAReportWriteRemovesItsTemporaryFile) {
  const fs::path path = root_ / "report.json";
  const std::string text(50'000'000, ' ');
  const int status = interrupted_child(path, [&] { (void)tessaline::render::write_text(path, text); });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(left_over(), std::vector<std::string>{});
}

}  // namespace
