// The file row against a real App with data/demo/swing.mid: the markers' places, a press at the
// strip's inner edges and beyond, the strip with no file, a strip too narrow for any bar, the
// button texts.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline/live/gui/file_strip.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;

// The design canvas: the strip from 464 to 1236, its inner part from 468, 764 wide.
const ScreenFrame kScreen{.area = {0, 0, 1600, 992}, .x0 = 8, .right = 1592};

// Tests the strip's arithmetic on its own, then the drawn row on an App. The first test calls the
// geometry, bar and button-text functions directly, with no App behind them. The fixture's tests
// send presses through the row and read the outcome back from the file transport, as a start point
// and a playing position. Where a press should do something, the file has to be loaded first.
TEST(FileStrip, GeometryMarkersAndBars) {
  const StripGeometry g = StripGeometry::of(8, 1592);
  EXPECT_FLOAT_EQ(g.left, 464);
  EXPECT_FLOAT_EQ(g.inner_left, 468);
  EXPECT_FLOAT_EQ(g.inner_width, 764);
  EXPECT_FLOAT_EQ(g.marker_x(30, 120), 468 + 764 / 4.0f) << "a quarter of the inner width";
  // Times outside the file are held to the inner edges: -3 s gives 468 and 500 s of 120 gives
  // 1232. A position that is not a number goes to the left edge.
  EXPECT_FLOAT_EQ(g.marker_x(-3, 120), 468);
  EXPECT_FLOAT_EQ(g.marker_x(500, 120), 468 + 764);
  EXPECT_FLOAT_EQ(g.marker_x(0.5, 0), 468 + 764) << "a file of no length lasts 0.001 s";
  EXPECT_FLOAT_EQ(g.marker_x(std::nan(""), 120), 468);

  const std::vector<float> levels{0, 1, 4, std::nanf(""), 0.25f, 0};
  // Each bar takes 3 points, so 18 points hold six bars for six levels. The zeros and the NaN give
  // no bar, which leaves indices 1, 2 and 4. Heights are relative to the loudest level, 4: a level
  // of 0.25 gives sqrt(1/16) × 38 = 9.5.
  const auto bars = envelope_bars(levels, 18);  // six bars, one slice each
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].index, 1u);
  EXPECT_FLOAT_EQ(bars[0].height, 19);  // sqrt(1/4) × 38
  EXPECT_FLOAT_EQ(bars[1].height, 38);
  EXPECT_FLOAT_EQ(bars[2].height, 9.5f);
  EXPECT_TRUE(envelope_bars(levels, 2).empty());
  EXPECT_TRUE(envelope_bars(levels, -40).empty()) << "a window under 840 points wide";
  EXPECT_TRUE(envelope_bars({}, 700).empty());
  // sqrt(0.0001) × 38 is 0.38, which is raised to 2.
  const std::vector<float> quiet{1e-4f, 1};
  EXPECT_FLOAT_EQ(envelope_bars(quiet, 6)[0].height, 2) << "at least 2 high";

  EXPECT_EQ(rendering_text(374), "Rendering 37% (stop)");
  // Rendering rounds to the nearest percent, so 999 tenths read 100%. The video text below rounds
  // down, so 999 stays at 99% and 100% waits for 1000.
  EXPECT_EQ(rendering_text(999), "Rendering 100% (stop)");
  for (const auto& [tenths, text] : std::initializer_list<std::pair<std::uint32_t, const char*>>{
           {0, "Making video 0%\u2026"}, {999, "Making video 99%\u2026"}, {1000, "Making video 100%\u2026"},
           {250, "Making video 25%\u2026"}, {4000, "Making video 100%\u2026"}}) {
    EXPECT_EQ(making_video_text(tenths), text) << tenths;
  }
}

class FileRow : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
  }
  void row(const Pointer& p, const ScreenFrame& s = kScreen) {
    body(p, [&](Gui& g) { file_row(g, s); });
  }
  // The release comes in a frame of its own, so the next press starts with the button up.
  void press(float x, const ScreenFrame& s = kScreen) {
    row(at(x, 110, true), s);
    row(at(x, 110, false), s);
  }
};

TEST_F(FileRow, APressOnTheStripSetsTheStartPointAndMovesPlayingThere) {
  the_app().load_file(std::filesystem::path(SORVANE_SOURCE_DIR) / "data/demo/swing.mid", true);
  ASSERT_TRUE(the_app().file_transport().is_open()) << the_app().status();
  const double length = the_app().file_transport().length();
  ASSERT_GT(length, 1.0);
  struct Case {
    const char* what;
    float x;
    double share;
  };
  // 382 is half of 764. 1234 and 465 lie in the 4-point margins between the inner and outer edges:
  // they still count as presses, with the share held to 1 and 0.
  for (const Case c : {Case{"the inner left edge", 468, 0.0}, Case{"the middle", 468 + 382, 0.5},
                       Case{"right of the inner right edge", 1234, 1.0}, Case{"the outer left edge", 465, 0.0}}) {
    press(c.x);
    ASSERT_TRUE(the_app().file_transport().start_point().has_value()) << c.what;
    EXPECT_NEAR(*the_app().file_transport().start_point(), c.share * length, 1e-9) << c.what;
    EXPECT_NEAR(the_app().file_transport().position(), c.share * length, 0.05) << c.what;
  }
}

TEST_F(FileRow, WithNoFileTheStripTakesNoPress) {
  press(800);
  EXPECT_FALSE(the_app().file_transport().is_open());
  EXPECT_FALSE(the_app().view().dialog().has_value());
}

TEST_F(FileRow, AStripOfNoWidthTakesNoPress) {
  the_app().load_file(std::filesystem::path(SORVANE_SOURCE_DIR) / "data/demo/swing.mid", false);
  ASSERT_TRUE(the_app().file_transport().is_open());
  const ScreenFrame narrow{.area = {0, 0, 800, 496}, .x0 = 8, .right = 792};  // the strip is 436 − 464 wide
  // 470 is right of the left edge and 430 is left of the right edge, the two sides of a strip
  // whose edges have crossed.
  press(470, narrow);
  press(430, narrow);
  EXPECT_FALSE(the_app().file_transport().start_point().has_value());
}

}  // namespace
}  // namespace sorvane_test
