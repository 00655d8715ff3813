// The program itself on a private Xvfb with the silent output: the File field clicked, the
// MIDI file box's Browse row clicked, a stand-in zenity on PATH answers data/demo/swing.mid, and
// the File field and the file strip then show the file; Play clicked, the play marker, the level
// meters and the lit keys move.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/desktop/desktop_fakes.hpp"
#include "tests/gui/kept_shots.hpp"
#include "tests/gui/playing_regions.hpp"
#include "tests/support/program_window.hpp"
#include "tests/support/xvfb.hpp"

namespace sorvane_test {
namespace {

// A spot well inside the File field (from about x 655 to past 1000) on the top bar.
constexpr int kFileX = 850;
constexpr int kFileY = 17;
// A spot inside the Play button's fill (x0 .. x0 + 92, T + 88 .. T + 112) clear of its text.
constexpr int kPlayFillX = 8 + 10;
constexpr int kPlayFillY = 92;

class OpenFileProgram : public DesktopFakes {
 protected:
  void TearDown() override {
    window.reset();  // before its display goes
    display.reset();
    ::unsetenv("DISPLAY");
    DesktopFakes::TearDown();
  }
  // The stand-in zenity answering data/demo/swing.mid, the program on an Xvfb of the test's, the
  // file opened through the File field's box (`browse_for_swing`).
  void start_and_open_swing() {
    fake("zenity");
    answer("zenity", (std::filesystem::path(SORVANE_SOURCE_DIR) / "data/demo/swing.mid").string() + "\n", 0);
    auto started_x = Xvfb::start(1920, 1080, root() / "xvfb.log");
    ASSERT_TRUE(started_x) << started_x.error();
    display = std::move(*started_x);
    auto started = ProgramWindow::start(SORVANE_PROGRAM, *display, root() / "home-folder");
    ASSERT_TRUE(started) << started.error();
    window = std::move(*started);
    browse_for_swing(*display, *window);
  }
  std::filesystem::path shot(const Xvfb& x, const std::string& name) {
    const auto png = root() / name;
    std::filesystem::remove(png);
    return x.screenshot(png) ? png : std::filesystem::path();
  }
  // The colour "RRGGBB" of the pixel at (x, y) of a fresh screenshot, empty when none was taken.
  std::string pixel(const Xvfb& x, int px, int py) {
    const auto png = shot(x, "poll.png");
    const auto out = x.command("convert '" + png.string() + "' -format '%[hex:p{" + std::to_string(px) + "," +
                               std::to_string(py) + "}]' info:");
    return out ? *out : std::string();
  }
  // Whether the pixel at (x, y) of a fresh screenshot is `colour` ("#RRGGBB"), polled for 30 s.
  bool wait_pixel(const Xvfb& x, int px, int py, const std::string& colour) {
    return eventually([&] { return pixel(x, px, py).find(colour.substr(1)) != std::string::npos; }, 30.0);
  }
  // The bounding box "W H X Y" of the pixels of `colour` inside the crop `w`x`h`+`cx`+`cy`.
  std::optional<std::array<int, 4>> box_of(const Xvfb& x, const std::filesystem::path& png, const std::string& colour,
                                           int w, int h, int cx, int cy) {
    const auto out = x.command("convert '" + png.string() + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                               "+" + std::to_string(cx) + "+" + std::to_string(cy) + " +repage -fill black +opaque '" +
                               colour + "' -format '%@' info:");
    std::array<int, 4> b{};
    if (!out || std::sscanf(out->c_str(), "%dx%d+%d+%d", &b[0], &b[1], &b[2], &b[3]) != 4 || b[0] < 20) return std::nullopt;
    b[2] += cx;
    b[3] += cy;
    return b;
  }
  // The File field clicked, the box's Browse row clicked, the stand-in zenity's answer
  // (data/demo/swing.mid, set up by the caller) shown in the File field and the file strip.
  void browse_for_swing(const Xvfb& xvfb, const ProgramWindow& program) {
    const int left = program.left(), top = program.top();
    const int fx = left + kFileX, fy = top + kFileY;
    // The resting field, then the pointer at rest on it (hovered), then a plain click.
    ASSERT_TRUE(wait_pixel(xvfb, fx, fy, "#323C50")) << "no File field at " << fx << "," << fy;
    const auto before = shot(xvfb, "before.png");
    // The main screen has fills of the selected row's colour too (switches); the box's row is what
    // is new.
    const auto main_screen = box_of(xvfb, before, "#465470", 1200, 700, left + 200, top + 150);
    ASSERT_TRUE(xvfb.command("xdotool mousemove " + std::to_string(fx) + " " + std::to_string(fy)));
    ASSERT_TRUE(wait_pixel(xvfb, fx, fy, "#485266")) << "the File field was not drawn hovered";
    ASSERT_TRUE(xvfb.command("xdotool click 1"));
    // The box (the main screen behind it dimmed): on a fresh home its only row, Browse for MIDI…,
    // is the selected one.
    std::optional<std::array<int, 4>> row;
    ASSERT_TRUE(eventually(
        [&] {
          const auto png = shot(xvfb, "box.png");
          row = box_of(xvfb, png, "#465470", 1200, 700, left + 200, top + 150);
          return row.has_value() && row != main_screen;
        },
        30.0))
        << "no MIDI file box with its Browse row";
    keep_shot(root() / "box.png", "program_midi_file_box.png");
    const int bx = (*row)[2] + (*row)[0] / 2, by = (*row)[3] + (*row)[1] / 2;
    ASSERT_TRUE(xvfb.command("xdotool mousemove " + std::to_string(bx) + " " + std::to_string(by)));
    ASSERT_TRUE(xvfb.command("xdotool click 1"));
    ASSERT_TRUE(eventually([&] { return ran("zenity"); }, 30.0)) << "no chooser at the Browse row " << bx << "," << by;
    const auto words = read_lines(args_of("zenity"));
    EXPECT_NE(std::find(words.begin(), words.end(), "--file-selection"), words.end());
    // The field and the file strip below it show the file: the box gone, both differ from before.
    xvfb.command("xdotool mousemove " + std::to_string(left + 800) + " " + std::to_string(top + 600));
    std::filesystem::path after;
    int field = 0, strip = 0;
    bool box_gone = false;
    const bool shown = eventually(
        [&] {
          after = shot(xvfb, "after.png");
          field = differing(before, after, {"the File field's name", 640, kFileY - 10, 200, 20}, left, top);
          strip = differing(before, after, {"the file strip", 470, 90, 700, 40}, left, top);
          box_gone = box_of(xvfb, after, "#465470", 1200, 700, left + 200, top + 150) == main_screen;
          return field > 20 && strip > 20 && box_gone;
        },
        30.0);
    keep_shot(after, "program_file_opened.png");
    EXPECT_TRUE(shown) << "the File field and the file strip did not change after the chooser's answer: " << field
                       << " and " << strip << " pixels changed, the box " << (box_gone ? "gone" : "still open");
  }

  std::unique_ptr<Xvfb> display;
  std::unique_ptr<ProgramWindow> window;
};

TEST_F(OpenFileProgram, BrowseForMidiOpensTheFileTheChooserAnswers) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start_and_open_swing();
  if (!window) return;
  const auto closed = window->close(*display);
  EXPECT_TRUE(closed) << closed.error();
}

TEST_F(OpenFileProgram, PlayMovesThePlayMarkerTheMetersAndTheLitKeys) {
  if (!xvfb_installed()) GTEST_SKIP() << kNoXvfb;
  start_and_open_swing();
  if (HasFailure()) return;
  const Xvfb& x = *display;
  const int left = window->left(), top = window->top();
  const int px = left + kPlayFillX, py = top + kPlayFillY;
  // The pointer at rest on Play (drawn hovered) before a plain click, then off it: the button
  // turns stop red while the file plays.
  const std::string resting = pixel(x, px, py);
  ASSERT_TRUE(x.command("xdotool mousemove " + std::to_string(left + 8 + 46) + " " + std::to_string(top + 100)));
  std::string hovered;
  ASSERT_TRUE(eventually(
      [&] {
        hovered = pixel(x, px, py);
        return !hovered.empty() && hovered != resting;
      },
      30.0))
      << "the Play button was not drawn hovered: " << resting << " at " << px << "," << py;
  ASSERT_TRUE(x.command("xdotool click 1"));
  x.command("xdotool mousemove " + std::to_string(left + 800) + " " + std::to_string(top + 600));
  ASSERT_TRUE(wait_pixel(x, px, py, "#781E14")) << "the Play button did not turn to Stop: " << pixel(x, px, py);
  // Two screenshots at least a second apart, the second taken again until all three regions
  // differ from the first (deadline 30 s).
  const auto a = shot(x, "playing_a.png");
  const auto taken = std::chrono::steady_clock::now();
  std::filesystem::path b;
  std::array<int, 3> seen{};
  const std::array<Region, 3> regions{kFileStrip, kMeters, kKeyboard};
  const bool moved = eventually(
      [&] {
        if (std::chrono::steady_clock::now() - taken < std::chrono::seconds(1)) return false;
        b = shot(x, "playing_b.png");
        bool all = true;
        for (std::size_t i = 0; i < regions.size(); ++i) {
          const int now = differing(a, b, regions[i], left, top);
          seen[i] = std::max(seen[i], now);
          all = all && now > 0;
        }
        return all;
      },
      30.0);
  keep_shot(a, "program_playing_a.png");
  keep_shot(b, "program_playing_b.png");
  EXPECT_TRUE(moved) << "a second apart and later, the most pixels changed: " << seen[0] << " in " << regions[0].what
                     << ", " << seen[1] << " in " << regions[1].what << ", " << seen[2] << " in " << regions[2].what;
  const auto closed = window->close(x);
  EXPECT_TRUE(closed) << closed.error();
}

}  // namespace
}  // namespace sorvane_test
