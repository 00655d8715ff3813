// Programs started from an argument array: their output and end, a grandchild that keeps the
// pipes, a stop from another thread, and programs not waited for.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

using sorvane_test::eventually;

// A failed start and a failed wait come back in the same form, so a test checks one result for
// both.
std::expected<platform::Output, std::string> run(const std::vector<std::string>& argv) {
  auto child = platform::start(argv, true);
  if (!child) return std::unexpected(child.error());
  return (*child)->wait();
}

TEST(Spawn, TakesBothOutputsAndTheExitStatus) {
  const auto out = run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err\n");
  EXPECT_EQ(out->ended.status, 3);
  EXPECT_FALSE(out->ended.ok());
}

TEST(Spawn, WordsReachTheProgramAsTheyAreWithNoShellBetween) {
  // printf repeats its format for each word left, so every word that arrives is followed by one
  // bar. A shell would have replaced $(echo x) and the star.
  const auto out = run({"printf", "%s|", "a b", "$(echo x)", ";", "*", "'\""});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "a b|$(echo x)|;|*|'\"|");
  EXPECT_TRUE(out->ended.ok());
}

TEST(Spawn, AMissingProgramIsNamedWithTheSystemsReason) {
  const auto child = platform::start(std::vector<std::string>{"sorvane-no-such-program"}, true);
  ASSERT_FALSE(child);
  // The failure is known from start itself; there is no child to wait for.
  EXPECT_EQ(child.error(), "sorvane-no-such-program: No such file or directory");
}

TEST(Spawn, AGrandchildHoldingThePipesDoesNotHoldTheWait) {
  // The shell ends at once, but the sleep it leaves behind inherits its output pipes. A wait that
  // read them to their end would last 600 s, far past the 60 s allowed below.
  auto waited = std::async(std::launch::async, [] { return run({"sh", "-c", "sleep 600 & echo $!"}); });
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the wait went on past the program's end";
  const auto out = waited.get();
  ASSERT_TRUE(out) << out.error();
  // The shell printed the sleep's process id with $!; it is used to end the sleep, which would
  // otherwise outlive the test.
  const int sleeper = std::stoi(out->out);
  EXPECT_GT(sleeper, 0);
  ::kill(sleeper, SIGKILL);
}

TEST(Spawn, AStopFromAnotherThreadEndsTheProgramBeingWaitedFor) {
  auto child = platform::start(std::vector<std::string>{"sleep", "600"}, true);
  ASSERT_TRUE(child) << child.error();
  platform::Child& c = **child;
  auto waited = std::async(std::launch::async, [&] { return c.wait(); });
  // The other thread may not have reached wait() yet, so a stop must work both before and during
  // the wait.
  c.stop();
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the stop did not end it";
  const auto out = waited.get();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->ended.signal, SIGTERM);
  c.stop();  // reaped: nothing is sent
}

TEST(Spawn, AProgramNotWaitedForIsReapedAndReported) {
  // An exit status lies between 0 and 255, so -100 can only mean that no report has come.
  std::atomic<int> status{-100};
  const auto started =
      platform::start_detached(std::vector<std::string>{"sh", "-c", "exit 4"}, [&](const platform::Ended& e) {
        status = e.status;
      });
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(eventually([&] { return status.load() != -100; })) << "no report of its end";
  EXPECT_EQ(status.load(), 4);
}

}  // namespace
