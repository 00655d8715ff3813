// The window's end: a take under way is ended and written, background writes are waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tessaline-core/util/channel.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tests/gui/headless.hpp"

namespace sorvane_test {
namespace {

namespace fs = std::filesystem;
using tessaline::live::LiveArgs;

class GuiDrop : public HeadlessGui {
 protected:
  void begin() {
    LiveArgs args;
    args.home = root() / "home";
    args.osc_in = 0;
    start(args);
  }
  std::vector<fs::path> takes() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root() / "home" / "recordings", ec)) {
      if (e.path().extension() == ".flac" || e.path().extension() == ".mid") found.push_back(e.path());
    }
    return found;
  }
};

TEST_F(GuiDrop, ClosingDuringATakeEndsItAndWritesIt) {
  begin();
  auto& a = the_app();
  a.record();
  ASSERT_TRUE(tick_until([&] { return a.player->stats()->record.load() == 1; })) << a.status;
  a.hold_key_at(true, 64, 90);
  ASSERT_TRUE(tick_until([&] { return a.player->stats()->record.load() == 2; })) << a.status;
  // Sound to record, not a synchronisation.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  tick_until([&] { return std::chrono::steady_clock::now() >= until; });
  gui().drop();
  EXPECT_EQ(gui().app, nullptr);
  const auto files = takes();
  EXPECT_EQ(files.size(), 2u) << testing::PrintToString(files);
}

TEST_F(GuiDrop, ItWaitsForEveryBackgroundJobToDeliver) {
  begin();
  auto [sender, receiver] = tessaline_core::util::channel<std::expected<std::string, std::string>>();
  the_app().background_jobs.push_back(std::move(receiver));
  std::atomic<bool> delivered{false};
  std::thread job([&delivered, s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow write
    delivered = true;
    s.send(std::string("Recorded."));
  });
  gui().drop();
  EXPECT_TRUE(delivered);
  job.join();
}

TEST_F(GuiDrop, AJobThatEndsWithoutAMessageCountsAsFinished) {
  begin();
  auto [sender, receiver] = tessaline_core::util::channel<std::expected<std::string, std::string>>();
  the_app().background_jobs.push_back(std::move(receiver));
  std::thread job([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto gone = std::move(s);
  });
  gui().drop();
  EXPECT_EQ(gui().app, nullptr);
  job.join();
}

}  // namespace
}  // namespace sorvane_test
