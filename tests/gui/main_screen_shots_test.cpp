// The whole main screen in the real window under Xvfb: Hidden, Mix & touch and All for a piano
// and a wind sound at the design size, All at half size, and inside a host. The screenshots are
// kept for a look (their paths are printed; SORVANE_GUI_SHOTS=<folder> copies them there), and
// a few colours are checked where the screen's parts must stand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/window/window.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/gui/kept_shots.hpp"
#include "tests/gui/window_shot.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

struct Look {
  const char* name;
  int w, h;
  std::uint8_t mode;  // 1 Hidden, 2 Mix & touch, 3 All
  bool winds, host;
};

class MainScreenShots : public AppTest {
 protected:
  // The window at l.w x l.h over the App after ten frames, the whole screen as a PNG.
  std::filesystem::path shot(const Look& l) {
    const auto png = root() / (std::string(l.name) + ".png");
    WindowOptions options;
    options.width = l.w;
    options.height = l.h;
    window_shot(std::move(app), *screen, options, png, 10, std::to_string(l.w) + "x" + std::to_string(l.h));
    return png;
  }
  // How many pixels of the rectangle have exactly the colour "#RRGGBB".
  int count(const std::filesystem::path& png, int x, int y, int w, int h, const std::string& hex) {
    const auto out = screen->command("convert '" + png.string() + "' -crop " + std::to_string(w) + "x" +
                                     std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                     " +repage txt:- | grep -ci '" + hex + "'");
    return out ? std::atoi(out->c_str()) : 0;
  }
  // How many pixels of the rectangle are near the colour "#RRGGBB" (within a quarter of the
  // range): text, whose edges are blended with the ground, counted by its hue.
  int count_near(const std::filesystem::path& png, int x, int y, int w, int h, const std::string& hex) {
    const auto out = screen->command("convert '" + png.string() + "' -crop " + std::to_string(w) + "x" +
                                     std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                     " +repage -fuzz 25% -fill white -opaque '" + hex +
                                     "' -fill black +opaque white -format '%[fx:mean*w*h]' info:");
    return out ? std::atoi(out->c_str()) : -1;
  }
  std::unique_ptr<Xvfb> screen;
};

TEST_F(MainScreenShots, EachModeForThePianoAndTheWindsAndInAHost) {
  const Look looks[] = {
      {"piano_hidden", 1600, 992, 1, false, false}, {"piano_mix", 1600, 992, 2, false, false},
      {"piano_all", 1600, 992, 3, false, false},    {"winds_hidden", 1600, 992, 1, true, false},
      {"winds_mix", 1600, 992, 2, true, false},     {"winds_all", 1600, 992, 3, true, false},
      {"piano_all_800", 800, 496, 3, false, false}, {"host_mix", 1600, 938, 2, false, true},
  };
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  screen = std::move(*started);
  ::setenv("DISPLAY", screen->display().c_str(), 1);
  for (const Look& l : looks) {
    SCOPED_TRACE(l.name);
    piano_at_docs(l.host ? std::optional<std::uint32_t>(48000) : std::nullopt);
    app->view().choose_slider_set(l.mode);
    if (l.winds) {
      ASSERT_TRUE(app->sound().set_param("engine", 1.0));
    }
    app->sound().keep_as_preset(app->sound().preset_name());
    const auto png = shot(l);
    app.reset();
    ASSERT_TRUE(std::filesystem::exists(png));
    const float k = static_cast<float>(l.w) / 1600.0f;
    const int bottom = l.h;
    // The keyboard's white keys along the bottom.
    EXPECT_GT(count(png, 0, bottom - static_cast<int>(20 * k), l.w, 4, "#E8E8E8"), 100 * k);
    // The edited slot's gold outline: 54 points higher inside a host.
    const int slots_top = static_cast<int>((176 - (l.host ? 54 : 0)) * k);
    EXPECT_GT(count(png, 0, slots_top, static_cast<int>(400 * k), 3, "#EBC832"), 50 * k);
  }
  ::unsetenv("DISPLAY");
}

// After Render to audio the status line tells of the file in a long sentence: in the real window it
// stands left of the take buttons (Rec from x 651 at the design size) and none of its gold runs
// under them.
TEST_F(MainScreenShots, ALongStatusStandsLeftOfTheTakeButtons) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  screen = std::move(*started);
  ::setenv("DISPLAY", screen->display().c_str(), 1);
  piano_at_docs();
  const std::string said =
      "Rendered swing_Horn_Section_001.flac in the recordings folder (1:20.2, faded out). -14.0 LUFS, true peak "
      "-1.0 dB (+3.2 dB from -17.2 LUFS; limiter up to 2.1 dB, at work 12% of the time). It took 9 s.";
  const auto png = root() / "long_status.png";
  WindowOptions options;
  options.width = 1600;
  options.height = 992;
  window_shot(std::move(app), *screen, options, png, 10, "1600x992", [&](Gui& g) { g.app->status_line().tell(said); });
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(std::filesystem::exists(png));
  // The take row's texts from y 886 to 904: gold left of the buttons, none from 12 points before
  // Rec to the right end of the row.
  const int left = count_near(png, 10, 886, 629, 18, "#EBC832");
  const int under = count_near(png, 639, 886, 1600 - 639, 18, "#EBC832");
  EXPECT_GT(left, 100) << "no status left of the take buttons";
  EXPECT_EQ(under, 0) << "gold pixels of the status under or past the take buttons";
}

}  // namespace
}  // namespace sorvane_test
