// The window's end: a take under way is ended and written, background writes are waited for, the
// render to audio stopped when a signal ends the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tessaline-core/midi/to_smf.hpp"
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

TEST_F(GuiDrop, EndingForASignalStopsTheRenderToAudioAndWritesNothing) {
  begin();
  auto& a = the_app();
  const fs::path song = root() / "long.mid";
  const std::vector<tessaline_core::midi::TakeEvent> ev{{0.1, 0, tessaline_core::midi::NoteOn{60, 100}},
                                                        {0.6, 0, tessaline_core::midi::NoteOff{60}},
                                                        {900.0, 0, tessaline_core::midi::Controller{1, 10}}};
  const auto bytes = tessaline_core::midi::to_smf(ev);
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  a.load_file(song, false);
  ASSERT_TRUE(a.file) << a.status;
  ASSERT_TRUE(tick_until([&] { return a.slot_used[a.current_slot] && a.builds.empty(); })) << a.status;
  a.render_file();
  ASSERT_TRUE(a.rendering) << a.status;
  ASSERT_TRUE(tick_until([&] { return !a.rendering || a.rendering->progress->load() > 0; })) << "the render never began";
  ASSERT_TRUE(a.rendering) << "a quarter of an hour rendered before the test looked: " << a.status;
  // Waited for, the render would write its file; stopped, it writes nothing.
  gui().drop(true);
  EXPECT_EQ(gui().app, nullptr);
  std::vector<fs::path> left;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root() / "home" / "recordings", ec)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{}) << "neither the render nor its part file";
}

}  // namespace
}  // namespace sorvane_test
