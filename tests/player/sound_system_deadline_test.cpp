// The deadline calls into a sound system's library are kept to: a call that hangs is left on
// its own thread, and once a few are left stuck no new one starts, so a server that stopped
// answering does not gain a thread at every retry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/deadline.hpp"

namespace {

using namespace std::chrono_literals;

// Waits (deadline 20 s) until `pred` holds.
template <class Pred>
bool until(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!pred() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return pred();
}

TEST(SoundSystemDeadline, AnAnswerInTimeIsGivenAndWhatTheCallThrowsIsThrownHere) {
  EXPECT_EQ(platform::within<int>([] { return 7; }, 20s), 7);
  EXPECT_THROW((void)platform::within<int>([]() -> int { throw std::runtime_error("no"); }, 20s), std::runtime_error);
  EXPECT_EQ(platform::detail::left_behind().load(), 0);
}

TEST(SoundSystemDeadline, StuckCallsAreBoundedAndNewCallsStartAgainOnceTheyEnd) {
  std::promise<void> open;
  const std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> started{0};
  const auto hanging = [&] {
    started.fetch_add(1);
    gate.wait();
    return 1;
  };
  for (int i = 0; i < platform::detail::kMostLeftBehind; ++i) {
    EXPECT_EQ(platform::within<int>(hanging, 1ms), std::nullopt) << "call " << i << " answered through a closed gate";
  }
  ASSERT_TRUE(until([&] { return started.load() == platform::detail::kMostLeftBehind; })) << started.load();
  EXPECT_EQ(platform::detail::left_behind().load(), platform::detail::kMostLeftBehind);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::within<int>(hanging, 20s), std::nullopt);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 10.0) << "a call past the bound waited " << took << " s of its 20-s deadline";

  open.set_value();
  ASSERT_TRUE(until([] { return platform::detail::left_behind().load() == 0; }))
      << platform::detail::left_behind().load() << " still counted as stuck";
  EXPECT_EQ(started.load(), platform::detail::kMostLeftBehind) << "the call past the bound was started";
  EXPECT_EQ(platform::within<int>([] { return 42; }, 20s), 42) << "no call starts once the stuck ones ended";
}

}  // namespace
