// The program itself on a private Xvfb with the silent output: Mute clicked on the status line
// shows MUTED in red, and a close request then ends the program with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/kept_shots.hpp"
#include "tests/support/program_window.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

// The Mute button's middle (x0 + 648 + 96, s) and a spot inside its fill, in window points.
constexpr int kMuteX = 8 + 648 + 96;
constexpr int kMuteY = 50;

class MuteProgram : public TempHome {
 protected:
  void TearDown() override {
    ::unsetenv("DISPLAY");  // the program's start set it
    TempHome::TearDown();
  }
  // Whether the screen shows a pixel matching `pattern` (an extended regular expression over
  // ImageMagick's "#RRGGBB") inside the Mute button.
  bool mute_shows(const Xvfb& x, int left, int top, const std::string& pattern) {
    const auto png = root() / "screen.png";
    std::filesystem::remove(png);
    if (!x.screenshot(png)) return false;
    const auto out = x.command("convert '" + png.string() + "' -crop 56x14+" + std::to_string(left + kMuteX - 28) + "+" +
                               std::to_string(top + kMuteY - 7) + " +repage txt:- | grep -ciE '" + pattern + "'");
    return out && std::atoi(out->c_str()) > 0;
  }
  // Polls the screen until the Mute button shows `pattern` or 30 s have passed.
  bool wait_for(const Xvfb& x, int left, int top, const std::string& pattern) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (mute_shows(x, left, top, pattern)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(MuteProgram, MuteClickedShowsMutedInRed) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto x = Xvfb::start(1920, 1080, root() / "xvfb.log");
  ASSERT_TRUE(x) << x.error();
  const Xvfb& xvfb = **x;
  auto started = ProgramWindow::start(SORVANE_PROGRAM, xvfb, root() / "home-folder");
  ASSERT_TRUE(started) << started.error();
  ProgramWindow& program = **started;
  const int left = program.left();
  const int top = program.top();
  constexpr const char* kRed = "#DC281E";  // (220, 40, 30)
  // The resting button (field fill) first, so that the red below is the click's.
  EXPECT_TRUE(wait_for(xvfb, left, top, "#323C50")) << "no Mute button at " << left + kMuteX << "," << top + kMuteY;
  EXPECT_FALSE(mute_shows(xvfb, left, top, kRed));
  // The pointer comes to rest on the button (drawn hovered, 22 lighter) before a plain click:
  // press and release with no frame between them.
  EXPECT_TRUE(xvfb.command("xdotool mousemove " + std::to_string(left + kMuteX) + " " + std::to_string(top + kMuteY)));
  EXPECT_TRUE(wait_for(xvfb, left, top, "#485266")) << "the Mute button was not drawn hovered";
  EXPECT_TRUE(xvfb.command("xdotool click 1"));
  // Off the button, so that the fill is not the hovered one.
  xvfb.command("xdotool mousemove " + std::to_string(left + 800) + " " + std::to_string(top + 600));
  EXPECT_TRUE(wait_for(xvfb, left, top, kRed)) << "the Mute button did not turn red";
  // The text's strokes are thin and smoothed: white shows as pixels far lighter than the fill.
  EXPECT_TRUE(mute_shows(xvfb, left, top, "#F[0-9A-F][C-F][0-9A-F][C-F][0-9A-F]")) << "no white MUTED on it";
  keep_shot(root() / "screen.png", "program_muted.png");
  const auto closed = program.close(xvfb);
  EXPECT_TRUE(closed) << closed.error();
}

}  // namespace
}  // namespace sorvane_test
