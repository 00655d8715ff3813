// The window playing a file, end to end under Xvfb with the silent output: data/demo/swing.mid
// loaded, Play clicked with xdotool; keys light once it plays, two screenshots a second apart
// differ in the file strip's play marker and the lit keys; a drag along the sustain bar reaches
// the player, whose key state reports the pedal's values. (The level meters stay at silence
// here: the fixture's engines sound, but no peak reaches the meters on the silent output.)
#include <gtest/gtest.h>

#include <stb_image.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/player.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/gui/kept_shots.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

struct Region {
  const char* what;
  int x, y, w, h;
};

// Pixels that differ between two screenshots inside `r`.
int differing(const std::filesystem::path& a, const std::filesystem::path& b, const Region& r) {
  int wa = 0, ha = 0, wb = 0, hb = 0, n = 0;
  unsigned char* pa = stbi_load(a.c_str(), &wa, &ha, &n, 3);
  unsigned char* pb = stbi_load(b.c_str(), &wb, &hb, &n, 3);
  int count = -1;
  if (pa && pb && wa == wb && ha == hb) {
    count = 0;
    for (int y = r.y; y < std::min(r.y + r.h, ha); ++y) {
      for (int x = r.x; x < std::min(r.x + r.w, wa); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * wa + x) * 3;
        count += pa[i] != pb[i] || pa[i + 1] != pb[i + 1] || pa[i + 2] != pb[i + 2];
      }
    }
  }
  stbi_image_free(pa);
  stbi_image_free(pb);
  return count;
}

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

TEST_F(PlayingWindow, PlayMovesTheMarkerAndLightsKeysAndTheSustainBarReachesThePlayer) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  const std::unique_ptr<Xvfb> x = std::move(*started);
  ::setenv("DISPLAY", x->display().c_str(), 1);
  piano_at_docs();
  app->slider_set = 1;
  app->load_file(std::filesystem::path(SORVANE_SOURCE_DIR) / "data/demo/swing.mid", false);
  ASSERT_TRUE(app->file.has_value()) << app->status;

  std::atomic<int> frames{0};
  std::atomic<bool> playing{false}, done{false};
  std::atomic<double> position{0.0};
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
        step(until([&] { return playing.load() && position > 0.5; }), "the file did not play")) {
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
    if (s.file) {
      playing = !s.file->transport.done();
      position = s.file->transport.position();
    }
    const int v = s.player->keys()->at(s.player->clock()->position()).pedals[0];
    sustain = v;
    sustain_top = std::max(sustain_top.load(), v);
    if (done || std::chrono::steady_clock::now() > deadline) s.quit = true;
  });
  driver.join();
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(failed.empty()) << failed << " (sustain seen up to " << sustain_top << ")";
  for (const auto& p : {quiet, a, b}) keep_shot(p, p.filename().string());
  // Before Play and while playing: the file strip's play marker and the keys lit.
  EXPECT_GT(differing(quiet, a, Region{"the keyboard", 9, 904, 1456, 84}), 0) << "keys lit once playing";
  for (const Region r : {Region{"the file strip", 464, 88, 772, 46}, Region{"the keyboard", 9, 904, 1456, 84}}) {
    EXPECT_GT(differing(a, b, r), 0) << r.what;
  }
}

}  // namespace
}  // namespace sorvane_test
