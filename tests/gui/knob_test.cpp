// A slider row against a real App: a press jumps, holding still sets nothing, the wheel's two
// steps, curved rows and the curve button, and a track squeezed to nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/pointer_map.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
using tessaline::live::CurveBox;

// A row at the panels' label width: its track runs from 226 to 414.
constexpr Rect kRow{100, 100, 500, 118};
// The track's two ends in x, 188 points apart. A quarter of the way is 226 + 47 = 273. They hold
// for kRow with the default label width of row(), so all three must change together.
constexpr float kA = 226, kB = 414;

// Draws one slider row per frame over a real App. A gesture is a series of row() calls: one with
// the button down, any drags, then one with it up.
class KnobTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    // Comes after the base set-up. The tests count on tone and hardness standing at 0.5 from here
    // on.
    piano();
  }
  // Runs a single frame holding nothing but this row, with p as the pointer's state in that frame.
  void row(const Pointer& p, std::string_view name = "tone", Rect r = kRow, float label = 118) {
    body(p, [&](Gui& g) { knob(g, r, name, label); });
  }
  double value(std::string_view name = "tone") { return the_app().sound().params().get(name); }
  // Gives an empty name when no slider is selected, so comparisons need no separate check.
  std::string_view selected() { return the_app().selected().value_or(""); }
};

TEST_F(KnobTest, APressJumpsToThePointerAndADragPastTheEndsStopsAtTheRange) {
  struct Case {
    float x;
    double expected;
  };
  // The presses fall at x 273 and 367. Each is released before the next, so the second is a new
  // press and not a drag.
  for (const Case c : {Case{kA + 0.25f * (kB - kA), 0.25}, Case{kA + 0.75f * (kB - kA), 0.75}}) {
    row(at(c.x, 109, true));
    row(at(c.x, 109, false));
    EXPECT_NEAR(value(), c.expected, 1e-9) << "pressed at x " << c.x;
  }
  // Pressed on the track, dragged past either end (and off the row).
  for (const Case c : {Case{kA - 40, 0.0}, Case{kB + 60, 1.0}}) {
    row(at(300, 109, true));
    // The pointer is now at x 186 or 474 and below the row, whose bottom is 118. The drag begun on
    // the track must still drive the slider, held to 0 or 1.
    row(at(c.x, 140, true));
    row(at(c.x, 140, false));
    EXPECT_NEAR(value(), c.expected, 1e-9) << "dragged to x " << c.x;
  }
  EXPECT_EQ(selected(), "tone");
}

TEST_F(KnobTest, HoldingStillOnTheTrackDoesNotSetTheValueAgain) {
  row(at(kA + 0.25f * (kB - kA), 109, true));
  ASSERT_NEAR(value(), 0.25, 1e-9);
  // Stands in for a change from elsewhere while the button is still down; no release comes between
  // the frames of this test.
  the_app().set_knob_to("tone", 0.6, false);  // a key moved it meanwhile
  Pointer still = at(kA + 0.25f * (kB - kA), 109, true);
  // Same place, button held, but no motion in this frame. Setting the value from the position
  // alone would pull it back to 0.25.
  still.moved = false;
  row(still);
  EXPECT_NEAR(value(), 0.6, 1e-9);
  row(at(kA + 0.5f * (kB - kA), 109, true));  // moving again sets it
  EXPECT_NEAR(value(), 0.5, 1e-9);
}

// A plain notch is worth 0.02 and a fine one 0.01. Three down give 0.5 - 0.06 = 0.44; two with Alt
// give 0.5 + 0.02 = 0.52.
TEST_F(KnobTest, TheWheelSelectsTheRowAndMovesItByTwoPercentOrOneFineStep) {
  struct Case {
    const char* what;
    Pointer p;
    bool fine_mode;
    double expected;  // from 0.5
  };
  const Pointer over = at(300, 109);
  auto with = [&](int wheel, bool shift, bool ctrl, bool alt) {
    Pointer p = over;
    p.wheel = wheel;
    p.shift = shift;
    p.ctrl = ctrl;
    p.alt = alt;
    return p;
  };
  const Case cases[] = {
      {"up one", with(1, false, false, false), false, 0.52},
      {"down three", with(-3, false, false, false), false, 0.44},
      {"Shift", with(1, true, false, false), false, 0.51},
      {"Ctrl", with(-1, false, true, false), false, 0.49},
      {"Alt", with(2, false, false, true), false, 0.52},
      {"Fine mode", with(1, false, false, false), true, 0.51},
  };
  for (const Case& c : cases) {
    the_app().set_knob_to("tone", 0.5, false);
    // Value, selection and Fine mode outlast a case, so each is put back before the next turn of
    // the wheel.
    the_app().view().select_index(0);
    if (the_app().view().fine() != c.fine_mode) the_app().view().toggle_fine();
    row(c.p);
    EXPECT_NEAR(value(), c.expected, 1e-9) << c.what;
    EXPECT_EQ(selected(), "tone") << c.what;
  }
}

TEST_F(KnobTest, TheWheelOutsideTheRowOrOverACurvedRowDoesNothing) {
  Pointer beside = at(300, 130);
  beside.wheel = 2;
  row(beside);
  EXPECT_NEAR(value(), 0.5, 1e-9);

  // Asserted because without the curve this would be an ordinary row, which the wheel does move.
  ASSERT_TRUE(the_app().sound().set_curve("hardness", {0.1, 0.1, 0.1, 0.1, 0, 0, 0, 0}));
  the_app().view().select_index(0);
  Pointer over = at(300, 109);
  over.wheel = 2;
  row(over, "hardness");
  EXPECT_NEAR(value("hardness"), 0.5, 1e-9);
  EXPECT_NE(selected(), "hardness");
}

TEST_F(KnobTest, ACurvedRowOpensTheCurveEditorWhenItsTrackIsClicked) {
  ASSERT_TRUE(the_app().sound().set_curve("hardness", {0.1, 0.1, 0.1, 0.1, 0, 0, 0, 0}));
  // A curved row's track ends at 372 instead of 414, so the click lands in its middle at x 299.
  constexpr float b = 500 - 128;
  row(at((kA + b) / 2, 109, true), "hardness");
  row(at((kA + b) / 2, 109, false), "hardness");
  // Must stop the test when no dialog is open, since the next line dereferences the optional.
  ASSERT_TRUE(the_app().view().dialog().has_value());
  const auto* box = std::get_if<CurveBox>(&*the_app().view().dialog());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->name, "hardness");
  EXPECT_NEAR(value("hardness"), 0.5, 1e-9);
}

TEST_F(KnobTest, TheCurveButtonIsOnTheSevenCurveSlidersOnly) {
  for (const char* name : {"hardness", "strike", "aftersound", "sustain", "damper", "velocity_brightness", "knock"}) {
    EXPECT_TRUE(takes_curve(name)) << name;
  }
  for (const char* name : {"tone", "size", "eq_1k", "wind_inst"}) EXPECT_FALSE(takes_curve(name)) << name;
  struct Case {
    const char* name;
    bool opens;
  };
  for (const Case c : {Case{"tone", false}, Case{"damper", true}, Case{"knock", true}, Case{"size", false}}) {
    // Closes what the case before opened; otherwise damper's editor would still count for knock.
    the_app().view().close();
    row(at(kRow.right - 13, 109, true), c.name);
    row(at(kRow.right - 13, 109, false), c.name);
    EXPECT_EQ(the_app().view().dialog().has_value(), c.opens) << c.name;
  }
}

TEST_F(KnobTest, ATrackSqueezedToNothingTakesNoPress) {
  // Label column wider than the row: the track's span is below zero.
  const Rect narrow{100, 100, 300, 118};
  // The label column reaches x 300, the row's right edge, so these presses all fall left of where
  // a track could begin.
  for (float x : {150.0f, 200.0f, 250.0f}) {
    row(at(x, 109, true), "tone", narrow, 200);
    row(at(x, 109, false), "tone", narrow, 200);
    // Exact equality is right here: an untouched value keeps its very bits.
    EXPECT_EQ(value(), 0.5) << x;
  }
  // An empty span, a reversed one and a position that is not a number all give no value, which
  // spares the caller a division by zero or a NaN setting. The last line is the plain case: 2.5 of
  // 10 is a quarter, and -12 + 0.25 * 24 = -6.
  EXPECT_FALSE(value_along(0, 1, 10, 10, 10).has_value());
  EXPECT_FALSE(value_along(0, 1, 10, 5, 7).has_value());
  EXPECT_FALSE(value_along(0, 1, 0, 10, std::nan("")).has_value());
  EXPECT_DOUBLE_EQ(*value_along(-12, 12, 0, 10, 2.5), -6.0);
}

}  // namespace
}  // namespace sorvane_test
