// MIDI files and preset files are read only up to a limit (64 MiB and 4 MiB), from regular files
// and FIFOs: a device that never ends, a sparse file past the limit and a FIFO that goes on
// writing are refused before any work, and a FIFO within the limit is read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli_render/render_fixture.hpp"

namespace cli_render_test {
namespace {

using cli_test::Outcome;
using Clock = std::chrono::steady_clock;

// Past this a refusal no longer counts as "before any work": reading the 4 GB that /dev/zero
// used to give took minutes. Generous for a loaded machine.
constexpr auto kQuick = std::chrono::seconds(20);

class BoundedInputs : public RenderTest {
 protected:
  // A file that says it is `bytes` long and takes no space.
  std::string sparse(const std::string& name, off_t bytes) const {
    const auto path = root() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
    return name;
  }

  std::string fifo(const std::string& name) const {
    EXPECT_EQ(::mkfifo((root() / name).c_str(), 0600), 0);
    return name;
  }

  // Writes `bytes` into the FIFO once a reader has opened it, then closes it; or, with `endless`,
  // writes until the reader goes. False when no reader came within the deadline.
  bool feed(const std::string& name, const std::string& bytes, bool endless) const {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while (fd < 0 && Clock::now() < deadline) {
      fd = ::open((root() / name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no reader yet (ENXIO)
    }
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A reader that goes makes the write fail with EPIPE; its SIGPIPE stays pending on this thread.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const std::string chunk = endless ? std::string(1 << 16, '\0') : bytes;
    // Small pieces, each its own write: the reader takes what one read gives and waits for more.
    const std::size_t piece = endless ? chunk.size() : 7;
    do {
      std::size_t at = 0;
      while (at < chunk.size()) {
        const ssize_t n = ::write(fd, chunk.data() + at, std::min(piece, chunk.size() - at));
        if (n < 0) {
          ::close(fd);
          return errno == EPIPE && endless;  // the reader stopped reading
        }
        at += static_cast<std::size_t>(n);
      }
    } while (endless && Clock::now() < deadline);
    ::close(fd);
    return !endless;
  }

  // Runs the program while a thread feeds the FIFO `name`.
  Outcome run_fed(const std::vector<std::string>& args, const std::string& name, const std::string& bytes,
                  bool endless) const {
    const pid_t pid = spawn(args);
    bool fed = false;
    std::thread writer([&] { fed = feed(name, bytes, endless); });
    const Outcome r = finish(pid);
    writer.join();
    EXPECT_TRUE(fed) << "the program never opened the FIFO " << name << "; it said: " << r.err;
    return r;
  }

  std::string tune_bytes() const { return cli_test::slurp(tune()); }
};

TEST_F(BoundedInputs, DevicesAndFilesPastTheLimitAreRefusedBeforeAnyWork) {
  const std::string big = sparse("big.mid", (off_t{64} << 20) + 1);
  const std::string at_limit = sparse("at_limit.mid", off_t{64} << 20);
  const std::string big_preset = sparse("big.json", (off_t{4} << 20) + 1);
  const std::string in = tune("in.mid").filename().string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"render", "/dev/zero", "-o", "out.wav"}, 1, "error: cannot read /dev/zero: not a file or a FIFO\n"},
      {{"render", big, "-o", "out.wav"}, 1, "error: cannot read big.mid: larger than 64 MiB\n"},
      // At the limit the file is read, and then refused only for what it holds.
      {{"render", at_limit, "-o", "out.wav"}, 1, "error: invalid MIDI file: "},
      {{"render", in, "-o", "out.wav", "--preset-file", "/dev/zero"}, 1,
       "error: cannot read preset file /dev/zero: not a file or a FIFO\n"},
      {{"render", in, "-o", "out.wav", "--preset-file", big_preset}, 1,
       "error: cannot read preset file big.json: larger than 4 MiB\n"},
      {{"play", "--silent", "/dev/zero"}, 2, "error: cannot read /dev/zero: not a file or a FIFO\n"},
      {{"play", "--silent", big}, 2, "error: cannot read big.mid: larger than 64 MiB\n"},
      {{"send", big}, 2, "error: big.mid: larger than 64 MiB\n"},
      {{"send", "/dev/zero"}, 2, "error: /dev/zero: not a file or a FIFO\n"},
      {{"video", big, "-o", "out.mp4"}, 2, "error: The MIDI file couldn't be read (larger than 64 MiB).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto t0 = Clock::now();
    const Outcome r = run(c.args);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_LT(took, kQuick) << "refused after " << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(files_besides({big, at_limit, big_preset, in, "videos"}), std::vector<std::string>{});
  }
}

TEST_F(BoundedInputs, AFifoWithinTheLimitIsReadWhole) {
  const std::string reference = tune_bytes();
  const Outcome plain = run({"render", "tune.mid", "-o", "plain.wav", "-p", "Big Band", "--max-tail", "1"});
  ASSERT_EQ(plain.status, 0) << plain.err;

  // The program opens the FIFO before any writer (the test's writer waits for a reader), then
  // waits for the bytes, which come in small writes.
  const std::string midi = fifo("song.mid");
  const Outcome r = run_fed({"render", midi, "-o", "piped.wav", "-p", "Big Band", "--max-tail", "1"}, midi, reference,
                            false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli_test::slurp(root() / "piped.wav"), cli_test::slurp(root() / "plain.wav"));

  // A preset file from a FIFO too.
  const std::string preset = fifo("preset.json");
  const Outcome p = run_fed({"render", "tune.mid", "-o", "preset.wav", "--preset-file", preset, "--max-tail", "1"},
                            preset, R"({"name": "piped", "params": {}})", false);
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_TRUE(std::filesystem::exists(root() / "preset.wav"));
}

TEST_F(BoundedInputs, AFifoThatGoesOnPastTheLimitIsRefused) {
  const std::string midi = fifo("endless.mid");
  const auto t0 = Clock::now();
  const Outcome r = run_fed({"render", midi, "-o", "out.wav"}, midi, "", true);
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LT(took, std::chrono::duration<double>(kQuick).count()) << "refused after " << took << " s";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: cannot read endless.mid: larger than 64 MiB\n");
  EXPECT_FALSE(std::filesystem::exists(root() / "out.wav"));
}

}  // namespace
}  // namespace cli_render_test
