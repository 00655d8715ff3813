// The velocity curve panel against a real App: the handles' rules, the settings beside the box,
// Reset and All notes.
#include <gtest/gtest.h>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/curve_handles.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline::touch::Shape;
using tessaline::touch::Touch;

// A panel 300 x 200: the curve box's side is 135, from (110, 526) to (245, 661); the settings
// column starts at x 255 and runs to 392.
constexpr Rect kPanel{100, 500, 400, 700};
// These are worked out by hand from kPanel, so a change to kPanel or to the panel's margins has to
// be followed here, or the drags below start beside the handles.
constexpr float kBoxLeft = 110, kBoxBottom = 661, kSide = 135, kX = 255;

// Handles 0 to 8 stand at eighths of the side, so handle 4 is at 110 + 67.5 = 177.5.
float handle_x(int k) { return kBoxLeft + static_cast<float>(k) / 8.0f * kSide; }
// Screen y grows downwards: output 1 is at the bottom, 661, output 127 at the top, 526, and 64
// halfway, at 593.5.
float output_y(int output) { return kBoxBottom - static_cast<float>(output - 1) / 126.0f * kSide; }

// The inputs are 1 + k * 126 / 8 rounded to the nearest: handle 1 is 16.75, so 17, and handle 7 is
// 111.25, so 111.
TEST(CurveHandles, TheRulesOfEachHandle) {
  EXPECT_EQ(handle_input(0), 1);
  EXPECT_EQ(handle_input(1), 17);
  EXPECT_EQ(handle_input(4), 64);
  EXPECT_EQ(handle_input(7), 111);
  EXPECT_EQ(handle_input(8), 127);

  Touch t;
  t.loudest = 100;
  EXPECT_EQ(dragged(t, kSoftestHandle, 120).softest, 100) << "the softest never above the loudest";
  t.softest = 40;
  EXPECT_EQ(dragged(t, kLoudestHandle, 10).loudest, 40) << "the loudest never below the softest";

  // points[k - 1] belongs to handle k, so points[7] is the loudest handle's. In a custom curve it
  // goes to 1.0 even when dropped at 120.
  Touch custom;
  custom.shape = Shape::Custom;
  custom.points[7] = 0.5;
  EXPECT_EQ(dragged(custom, kLoudestHandle, 120).points[7], 1.0) << "the loudest input reaches the loudest output";

  // The first drag turns the fixed shape into a custom one. Handle 1 at output 64 becomes (64 - 1)
  // / (127 - 1) = 0.5, and the other points start at 1.0, the level a fixed curve has everywhere.
  Touch fixed;
  fixed.shape = Shape::Fixed;
  const Touch drawn = dragged(fixed, 1, 64);
  EXPECT_EQ(drawn.shape, Shape::Custom);
  EXPECT_NEAR(drawn.points[0], 63.0 / 126.0, 1e-12);
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(drawn.points[i], 1.0) << i;

  // A point is a fraction of the span from softest to loudest. Here that span is 60 - 60 = 0, so
  // 1.0 is given in place of a division by zero.
  Touch flat;
  flat.softest = 60;
  flat.loudest = 60;
  EXPECT_EQ(dragged(flat, 3, 10).points[2], 1.0) << "softest equal to loudest";

  // A side of zero or less has no scale to turn a y into an output, hence no value. With a real
  // side, a pointer far above or below is held to 127 or 1.
  EXPECT_FALSE(output_at(100, 0, 50).has_value());
  EXPECT_FALSE(output_at(100, -5, 50).has_value());
  EXPECT_EQ(*output_at(100, 126, -500), 127);
  EXPECT_EQ(*output_at(100, 126, 500), 1);

  // All notes is not part of the curve, so it alone gives Reset nothing to do; a changed amount
  // does.
  Touch all;
  all.all_notes = true;
  EXPECT_FALSE(resettable(all));
  all.amount = 0.6;
  EXPECT_TRUE(resettable(all));
}

TEST(CurveHandles, TheKeyboardAndLastNoteTexts) {
  EXPECT_EQ(keyboard_text(false, std::nullopt), "Keyboard: none chosen");
  // The host's notes win even when a keyboard is named.
  EXPECT_EQ(keyboard_text(true, "Midi Through"), "Keyboard: the host's notes");
  EXPECT_EQ(keyboard_text(false, "Midi Through"), "Keyboard: Midi Through");
  EXPECT_EQ(last_note_text(std::nullopt), "Play a key to test.");
  EXPECT_EQ(last_note_text(std::pair<std::uint8_t, std::uint8_t>{64, 80}), "Last note: 64 in, 80 out");
}

class CurvePanel : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
  }
  void draw(const Pointer& p) {
    body(p, [](Gui& g) { velocity_curve(g, kPanel); });
  }
  void drag_from(float x0, float y0, float x1, float y1) {
    BodyTest::drag(x0, y0, x1, y1, [](Gui& g) { velocity_curve(g, kPanel); });
  }
  // The press and the release need a frame each, because the buttons report a click on the
  // release.
  void click(float x, float y) {
    draw(at(x, y, true));
    draw(at(x, y, false));
  }
  const Touch& touch() { return the_app().sound().touch(); }
};

TEST_F(CurvePanel, DraggingAnInnerHandleDrawsACustomCurve) {
  // The default curve is straight, so handle 4 is picked up at output 64. Its neighbours must keep
  // their eighths, 0.125 for the first and 0.875 for the seventh.
  drag_from(handle_x(4), output_y(64), handle_x(4), output_y(95));
  EXPECT_EQ(touch().shape, Shape::Custom);
  EXPECT_NEAR(touch().points[3], 94.0 / 126.0, 1e-9);
  EXPECT_NEAR(touch().points[0], 0.125, 1e-12);
  EXPECT_NEAR(touch().points[6], 0.875, 1e-12);
}

TEST_F(CurvePanel, FixedHasNoSoftestHandleAndDisablesAmountAndSoftest) {
  Touch t;
  t.shape = Shape::Fixed;
  the_app().set_touch(t);
  drag_from(handle_x(0), output_y(127), handle_x(0), output_y(30));
  EXPECT_EQ(touch(), t) << "no softest handle";
  drag_from(kX + 80, 580, kX + 60, 580);  // Softest's track
  drag_from(kX + 80, 558, kX + 100, 558);  // Amount's track
  EXPECT_EQ(touch(), t) << "Amount and Softest take nothing";
  drag_from(kX + 100, 602, kX + 60, 602);  // Loudest's track
  EXPECT_LT(touch().loudest, 127);
  EXPECT_EQ(touch().shape, Shape::Fixed);
}

TEST_F(CurvePanel, TheSoftestHandleStopsAtTheLoudest) {
  Touch t;
  t.loudest = 90;
  the_app().set_touch(t);
  // The drag ends 40 above the box. The output is first held to 127 and then to the loudest, 90.
  drag_from(handle_x(0), output_y(1), handle_x(0), output_y(127) - 40);
  EXPECT_EQ(touch().softest, 90);
  drag_from(handle_x(8), output_y(90), handle_x(8), output_y(1) + 40);
  EXPECT_EQ(touch().loudest, 90) << "nor the loudest below the softest";
}

TEST_F(CurvePanel, ResetIsThereOnlyForACurveThatIsNotTheDefault) {
  Touch all;
  all.all_notes = true;
  the_app().set_touch(all);
  click(kX + 30, 646);  // where Reset would be
  EXPECT_EQ(touch(), all);
  Touch changed = all;
  changed.amount = 0.8;
  changed.shape = Shape::Heavy;
  the_app().set_touch(changed);
  click(kX + 30, 646);
  EXPECT_EQ(touch(), all) << "back to the default, All notes kept";
}

TEST_F(CurvePanel, AllNotesTogglesAndSaysSo) {
  click(kX + 100, 646);
  EXPECT_TRUE(touch().all_notes);
  EXPECT_EQ(the_app().status(), "Velocity curve: for all notes.");
  // The setting has to reach the player too, not just the App's own copy.
  EXPECT_TRUE(the_app().player()->touch()->on.load());
  click(kX + 100, 646);
  EXPECT_FALSE(touch().all_notes);
  EXPECT_EQ(the_app().status(), "Velocity curve: for this keyboard only.");
}

TEST_F(CurvePanel, APanelTooSmallForItsBoxTakesNoDrag) {
  // A copy, since touch() hands out a reference and the check below would otherwise compare the
  // settings with themselves.
  const Touch before = touch();
  const Rect tiny{100, 500, 400, 530};  // side = 30 - 34 < 0
  BodyTest::drag(110, 520, 110, 480, [&](Gui& g) { velocity_curve(g, tiny); });
  EXPECT_EQ(touch(), before);
}

}  // namespace
}  // namespace sorvane_test
