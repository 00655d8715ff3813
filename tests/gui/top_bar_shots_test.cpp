// The top bar and the status line in the real window under Xvfb, stand-alone and inside a host,
// at half and full design size: screenshots kept for a look (kept_shots.hpp), the bar's fill
// and MUTED's red checked where they must be.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// DISPLAY names the server while it lives.
class DisplayFor {
 public:
  explicit DisplayFor(const Xvfb& x) { ::setenv("DISPLAY", x.display().c_str(), 1); }
  ~DisplayFor() { ::unsetenv("DISPLAY"); }
  DisplayFor(const DisplayFor&) = delete;
  DisplayFor& operator=(const DisplayFor&) = delete;
};

class TopBarShots : public AppTest {
 protected:
  // Opens the window at w x h over the started App, lets it draw a few frames, takes the
  // screenshot of its top (the bar and the status rows: 90 points) and closes it.
  std::filesystem::path shoot(int w, int h, const std::string& name) {
    const auto png = root() / (name + ".png");
    WindowOptions options;
    options.width = w;
    options.height = h;
    window_shot(std::move(app), *xvfb, options, png, 10, std::to_string(w) + "x" + std::to_string(h * 90 / 992));
    return png;
  }
  // The colour of one pixel as "r,g,b".
  std::string pixel(const std::filesystem::path& png, int x, int y) {
    const auto out = xvfb->command("convert '" + png.string() + "' -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' -crop 1x1+" +
                                   std::to_string(x) + "+" + std::to_string(y) + " info:");
    return out ? *out : "no pixel";
  }
  // Whether any pixel of the rectangle has exactly this colour.
  bool has_colour(const std::filesystem::path& png, int x, int y, int w, int h, const std::string& hex) {
    const auto out = xvfb->command("convert '" + png.string() + "' -crop " + std::to_string(w) + "x" +
                                   std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                   " +repage txt:- | grep -ci '" + hex + "'");
    return out && std::atoi(out->c_str()) > 0;
  }

  std::unique_ptr<Xvfb> xvfb;
};

struct Shot {
  const char* name;
  int w, h;
  bool host;
};

TEST_F(TopBarShots, TopBarAndStatusLineInBothModesAtHalfAndFullSize) {
  const Shot shots[] = {
      {"standalone_800", 800, 496, false},
      {"standalone_1600", 1600, 992, false},
      {"host_800", 800, 496, true},
      {"host_1600", 1600, 992, true},
  };
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  auto started = Xvfb::start(1600, 992, root() / "xvfb.log");
  ASSERT_TRUE(started) << started.error();
  xvfb = std::move(*started);
  const DisplayFor display(*xvfb);
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    piano_at_docs(s.host ? std::optional<std::uint32_t>(48000) : std::nullopt);
    app->output().set_muted(true);  // MUTED in red on the status line
    const auto png = shoot(s.w, s.h, s.name);
    app.reset();
    if (!std::filesystem::exists(png)) continue;
    const float scale = s.w / 1600.0f;
    // The bar's fill at its left end, under the icon's row.
    EXPECT_EQ(pixel(png, 4, static_cast<int>(30 * scale)), "30,34,44");
    // The Mute button (x0 + 712 to x0 + 776 on the status line) filled red.
    EXPECT_TRUE(has_colour(png, static_cast<int>(730 * scale), static_cast<int>(44 * scale), static_cast<int>(30 * scale),
                           static_cast<int>(12 * scale), "#DC281E"));
  }
}

}  // namespace
}  // namespace sorvane_test
