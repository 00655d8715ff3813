// The window playing a file, end to end under Xvfb with the silent output: data/demo/swing.mid
// loaded, Play clicked with xdotool; the meters show what plays and keys light once it plays, two
// screenshots a second apart differ in the file strip's play marker and the lit keys; a drag
// along the sustain bar reaches the player, whose key state reports the pedal's values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/window/window.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/player.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/gui/kept_shots.hpp"
#include "tests/gui/playing_regions.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

class PlayingWindow : public AppTest {
 protected:
  // Waits (deadline 30 s) until `pred` holds, looking every 20 ms.
  static bool until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(PlayingWindow, PlayFillsTheMetersMovesTheMarkerAndLightsKeysAndTheSustainBarReachesThePlayer) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  const std::unique_ptr<Xvfb> x = std::move(*started);
  ::setenv("DISPLAY", x->display().c_str(), 1);
  piano_at_docs();
  app->view().choose_slider_set(1);
  app->load_file(std::filesystem::path(SORVANE_SOURCE_DIR) / "data/demo/swing.mid", false);
  ASSERT_TRUE(app->file_transport().is_open()) << app->status();

  std::atomic<int> frames{0};
  std::atomic<bool> playing{false}, done{false};
  std::atomic<double> position{0.0};
  std::atomic<float> held_peak{0.0f};
  std::atomic<int> sustain{0}, sustain_top{0};
  std::string failed;
  const auto quiet = root() / "stopped.png", a = root() / "playing_a.png", b = root() / "playing_b.png";
  std::thread driver([&] {
    const auto step = [&](bool ok, const char* what) {
      if (!ok && failed.empty()) failed = what;
      return ok;
    };
    if (step(until([&] { return frames > 10; }), "no frames") && step(x->screenshot(quiet), "no screenshot") &&
        step(x->click(8 + 46, 100), "no click on Play") &&
        step(until([&] { return playing.load() && position > 0.5; }), "the file did not play") &&
        step(until([&] { return held_peak > 0.01f; }), "no peak reached the meters")) {
      step(x->screenshot(a), "no first screenshot");
      const double then = position;
      step(until([&] { return position > then + 1.0; }), "the file stopped before a second more");
      step(x->screenshot(b), "no second screenshot");
      // Along the sustain bar (1479 to 1591, y 904 to 932), button held.
      x->command("xdotool mousemove 1485 920 mousedown 1");
      x->command("xdotool mousemove 1535 920");
      step(until([&] { return sustain_top > 40; }), "the player never had the sustain half down");
      x->command("xdotool mousemove 1585 920");
      step(until([&] { return sustain_top > 110; }), "the player never had the sustain fully down");
      x->command("xdotool mouseup 1");
    }
    done = true;
  });
  WindowOptions options;
  options.position = std::pair{0, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const auto ran = run(std::move(app), options, [&](Gui& g) {
    ++frames;
    tessaline::live::App& s = *g.app;
    if (s.file_transport().is_open()) {
      playing = !s.file_transport().stopped();
      position = s.file_transport().position();
    }
    held_peak = std::max(s.meters().peaks()[0], s.meters().peaks()[1]);
    const int v = s.player()->keys()->at(s.player()->clock()->position()).pedals[0];
    sustain = v;
    sustain_top = std::max(sustain_top.load(), v);
    if (done || std::chrono::steady_clock::now() > deadline) s.view().ask_to_quit();
  });
  driver.join();
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(failed.empty()) << failed << " (sustain seen up to " << sustain_top << ", the held peak at "
                              << held_peak << ")";
  for (const auto& p : {quiet, a, b}) keep_shot(p, p.filename().string());
  // Before Play and while playing: the meters filled and the keys lit.
  for (const Region r : {kMeters, kKeyboard}) {
    EXPECT_GT(differing(quiet, a, r), 0) << r.what << " the same before Play and while playing";
  }
  for (const Region r : {kFileStrip, kKeyboard}) {
    EXPECT_GT(differing(a, b, r), 0) << r.what << " the same a second apart";
  }
}

}  // namespace
}  // namespace sorvane_test
