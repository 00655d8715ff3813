// "/tl/picture_color" against pictures that change under it: a FIFO or a link to one swapped in
// for the picture between any check and the read, through the real program, and a worker held
// inside a system call, which must not hold up the server's shutdown.
#include <chrono>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <map>
#include <thread>

#include "platform/udp.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/osc/picture_colours.hpp"
#include "tests/cli/cli_run.hpp"
#include "tests/video/pictures.hpp"

namespace {

namespace osc = tessaline::osc;
using Clock = std::chrono::steady_clock;

class PictureColourTest : public cli_test::CliTest {
 protected:
  // The port `play --osc-in 0` reports, or 0 when it said nothing within 20 s.
  std::uint16_t reported_port() const {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      const std::string err = cli_test::slurp(root() / ".stderr");
      const auto at = err.find("listening for OSC on 127.0.0.1:");
      if (at != std::string::npos && err.find('\n', at) != std::string::npos)
        return static_cast<std::uint16_t>(std::stoi(err.substr(at + 31)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  // The exit status once the program has ended, or nothing when it has not within `seconds`.
  static std::optional<int> ended_within(pid_t pid, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int ws = 0;
    while (Clock::now() < end) {
      if (::waitpid(pid, &ws, WNOHANG) == pid) return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
};

// Puts each of `sources` at `target` in turn, as fast as it can, until stopped: each by a new
// name renamed over the target, so that the target always exists.
class Swapper {
 public:
  Swapper(std::filesystem::path target, std::vector<std::function<void(const std::filesystem::path&)>> makers)
      : thread_([this, target = std::move(target), makers = std::move(makers)] {
          const auto fresh = target.parent_path() / "swap.tmp";
          for (std::size_t i = 0; !stop_.load(); ++i) {
            std::filesystem::remove(fresh);
            makers[i % makers.size()](fresh);
            std::filesystem::rename(fresh, target);
            swaps_.fetch_add(1);
          }
        }) {}
  ~Swapper() {
    stop_.store(true);
    thread_.join();
  }
  std::uint64_t swaps() const { return swaps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  std::thread thread_;
};

TEST_F(PictureColourTest, AFifoSwappedInForThePictureHangsNeitherTheAnswersNorTheShutdown) {
  const auto real = root() / "real.png";
  video_test::write_png(real, 64, 48, [](unsigned x, unsigned) {
    return x < 40 ? tessaline::video_ask::Rgb{230, 120, 20} : tessaline::video_ask::Rgb{20, 60, 200};
  });
  const auto fifo = root() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto target = root() / "backdrop.png";
  std::filesystem::copy_file(real, target);

  const pid_t pid = spawn({"play", "--osc-in", "0", "--silent", "-p", "Trumpet", "--set", "reverb_amount=0"});
  ASSERT_GT(pid, 0);
  const std::uint16_t port = reported_port();
  if (port == 0) ::kill(pid, SIGKILL);
  ASSERT_NE(port, 0) << cli_test::slurp(root() / ".stderr");

  // The picture itself, a hard link of the FIFO, a symbolic link to the FIFO and one to the
  // picture: links are followed, so each link reads what it points to.
  Swapper swapper(target, {[&](const auto& p) { std::filesystem::create_hard_link(real, p); },
                           [&](const auto& p) { std::filesystem::create_hard_link(fifo, p); },
                           [&](const auto& p) { std::filesystem::create_symlink(fifo, p); },
                           [&](const auto& p) { std::filesystem::create_symlink(real, p); }});
  auto client = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(client);
  std::map<std::string, int> answers;
  std::string unanswered;
  // At least 40 asks, and on until a picture has been read: on a loaded machine the swapper can
  // be held for a while on a FIFO, and then every answer in between is a refusal.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; unanswered.empty() && (i < 40 || (answers["color"] == 0 && std::chrono::steady_clock::now() < give_up));
       ++i) {
    const std::vector<osc::Arg> ask{target.string()};
    (void)client->send_to(osc::encode("/tl/picture_color", ask), {platform::net::kLoopback, port});
    std::vector<std::uint8_t> buf(65536);
    platform::net::Address from;
    const auto n = client->receive_within(buf, from, 10000);
    if (!n) {
      unanswered = "request " + std::to_string(i) + " got no answer within 10 s";
      break;
    }
    std::vector<osc::Message> m;
    osc::element(std::span(buf).first(*n), osc::Now{}, m);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].address, "/tl/picture_color");
    ASSERT_EQ(m[0].args.size(), 2u);
    const std::string what = std::get<std::string>(m[0].args[0]), text = std::get<std::string>(m[0].args[1]);
    answers[what == "color" ? what : text] += 1;
  }
  const std::uint64_t swaps = swapper.swaps();
  std::string seen;
  for (const auto& [what, count] : answers) seen += "  " + std::to_string(count) + " x " + what + "\n";

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const auto status = ended_within(pid, 10.0);
  if (!status) {
    ::kill(pid, SIGKILL);
    (void)finish(pid);
  }
  const std::string err = cli_test::slurp(root() / ".stderr");
  EXPECT_TRUE(unanswered.empty()) << unanswered << " after " << swaps << " swaps; answers:\n" << seen;
  ASSERT_TRUE(status) << "play did not end within 10 s of SIGTERM; it wrote:\n" << err;
  EXPECT_EQ(*status, 0) << err;
  EXPECT_NE(err.find("\ndone: "), std::string::npos) << err;
  // Only a picture's colour or the refusal of what is no picture.
  for (const auto& [what, count] : answers) {
    EXPECT_TRUE(what == "color" || what == "The background picture backdrop.png couldn't be read. Choose a JPEG or PNG photo.")
        << what;
  }
  EXPECT_GT(answers["color"], 0) << seen;
}

TEST(PictureColours, StoppingWaitsABoundedTimeForAWorkerHeldInASystemCall) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::promise<void> entered;
  auto in_read = entered.get_future();
  std::atomic<bool> returned{false};
  auto answerer = std::make_unique<osc::PictureColours>([&, fd = pipe_ends[0]](const std::filesystem::path&) {
    entered.set_value();
    char byte;
    // Held here until the test writes: a read that no signal or flag can end.
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    returned.store(true);
    return std::expected<std::array<std::uint8_t, 3>, std::string>(std::array<std::uint8_t, 3>{});
  });
  ASSERT_TRUE(answerer->ask("held.png", std::nullopt));
  ASSERT_EQ(in_read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the worker never started";

  const auto t0 = Clock::now();
  answerer.reset();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  // Bounded by its own wait, not by the worker held for good: ten times that wait at least.
  EXPECT_LT(took, std::max(10.0 * std::chrono::duration<double>(osc::PictureColours::kStopWait).count(), 5.0))
      << "stopping waited " << took << " s for the held worker";
  EXPECT_FALSE(returned.load());

  // Let the worker go: it ends on its own, with the state it shares.
  ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!returned.load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(returned.load());
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
