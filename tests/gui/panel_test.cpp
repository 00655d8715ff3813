// The equaliser panel and the sliders switch against a real App: one undo step a drag across the
// bars, the ±12 dB ends, the wheel's half and tenth steps, Flat, the readout, the switch's modes.
#include <gtest/gtest.h>

#include "tessaline/live/gui/body.hpp"
#include "tessaline/live/gui/bottom_texts.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
namespace tables = tessaline::knobs::knob_tables;

// The bar area runs from (134, 128) to (386, 300): bars 31.5 wide, 0 dB at y 214, 12 dB per 86.
constexpr Rect kEq{100, 100, 400, 350};
// The numbers follow from kEq: eight bars share 386 - 134 = 252, so each is 31.5 wide, and 0 dB
// lies midway between 128 and 300, at 214, with 86 on either side. A change to kEq or to the
// panel's margins has to be carried over here.
constexpr float kLeft = 134, kZero = 214, kHalf = 86, kBar = 31.5f;

// The middle of bar k, counted from 0: bar 3 gives 134 + 31.5 * 3.5 = 244.25.
float bar_x(int k) { return kLeft + kBar * (static_cast<float>(k) + 0.5f); }
// Screen y grows downwards, so a boost is subtracted: +6 dB gives 214 - 43 = 171, -6 dB gives 257.
float db_y(double db) { return kZero - static_cast<float>(db / 12.0) * kHalf; }

class EqPanel : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
  }
  // One call is one frame, so a drag is a run of calls with the button held, ended by one with it
  // up; the state between them lives in the Gui.
  void draw(const Pointer& p) {
    body(p, [](Gui& g) { panel(g, kEq, "EQ", std::nullopt, tables::kEq); });
  }
  double band(const char* name) { return the_app().sound().params().get(name); }
};

TEST_F(EqPanel, ADragAcrossTheBarsSetsEachOneAndTakesOneUndoStep) {
  const std::size_t undo_before = the_app().sound().undo().size();
  draw(at(bar_x(0), db_y(6), true));
  draw(at(bar_x(1), db_y(3), true));
  draw(at(bar_x(2), db_y(-3), true));
  draw(at(bar_x(3), db_y(-6), true));
  // The release at the last spot ends the drag; until then the four bars belong to one gesture and
  // so to one undo step.
  draw(at(bar_x(3), db_y(-6), false));
  EXPECT_EQ(the_app().sound().undo().size(), undo_before + 1);
  EXPECT_DOUBLE_EQ(band("eq_63"), 6.0);
  EXPECT_DOUBLE_EQ(band("eq_125"), 3.0);
  EXPECT_DOUBLE_EQ(band("eq_250"), -3.0);
  EXPECT_DOUBLE_EQ(band("eq_500"), -6.0);
  EXPECT_EQ(the_app().selected().value_or(""), "eq_500");
  EXPECT_FALSE(gui().dragging_eq);
  // A second drag is a second step.
  draw(at(bar_x(5), db_y(0), true));
  // The drag starts inside the area and then goes far past its end, to a y of about 1647; the
  // value must stop at -12.
  draw(at(bar_x(5), db_y(-200), true));
  draw(at(bar_x(5), db_y(-200), false));
  EXPECT_EQ(the_app().sound().undo().size(), undo_before + 2);
  EXPECT_DOUBLE_EQ(band("eq_2k"), -12.0) << "below the area";
  draw(at(bar_x(6), db_y(0), true));
  // A y of 20 would be about +27 dB on the scale, so the upper end has to hold it at 12.
  draw(at(bar_x(6), 20, true));
  draw(at(bar_x(6), 20, false));
  EXPECT_DOUBLE_EQ(band("eq_4k"), 12.0) << "above the area";
}

TEST_F(EqPanel, TheWheelMovesTheBarUnderThePointerByHalfOrTenthDecibels) {
  struct Case {
    const char* what;
    int wheel;
    bool shift, fine;
    double expected;
  };
  // A wheel notch is worth 0.5 dB, or 0.1 with either Shift or Fine: -3 notches with Fine give
  // -0.3.
  const Case cases[] = {{"one up", 1, false, false, 0.5},
                        {"two down", -2, false, false, -1.0},
                        {"Shift", 1, true, false, 0.1},
                        {"Fine", -3, false, true, -0.3}};
  for (const Case& c : cases) {
    // Each case starts again from 0, because the wheel adds to the band's present value.
    the_app().set_knob_to("eq_1k", 0.0, false);
    // The view is only toggled here, so it is flipped just when it differs from what the case
    // wants.
    if (the_app().view().fine() != c.fine) the_app().view().toggle_fine();
    // The pointer's height stands for 9 dB, yet the results stay near 0: the wheel uses the
    // pointer to pick the bar, not to set its value.
    Pointer p = at(bar_x(4), db_y(9));
    p.wheel = c.wheel;
    p.shift = c.shift;
    draw(p);
    EXPECT_NEAR(band("eq_1k"), c.expected, 1e-9) << c.what;
    EXPECT_EQ(the_app().selected().value_or(""), "eq_1k") << c.what;
  }
  // A y of 320 is below the bars' end at 300 but still inside the panel, so the band keeps the
  // -0.3 of the last case.
  Pointer outside = at(bar_x(4), 320);
  outside.wheel = 2;
  draw(outside);
  EXPECT_NEAR(band("eq_1k"), -0.3, 1e-9) << "the wheel outside the bars";
}

TEST_F(EqPanel, FlatSetsEveryBandToZero) {
  the_app().set_knob_to("eq_8k", 4.5, false);
  draw(at(kEq.right - 36, kEq.bottom - 16, true));
  draw(at(kEq.right - 36, kEq.bottom - 16, false));
  EXPECT_EQ(band("eq_8k"), 0.0);
  EXPECT_EQ(the_app().status(), "The equalizer is flat.");
}

TEST(EqReadout, FrequencyAndSignedValue) {
  EXPECT_EQ(eq_readout(1000, -2.5), "1 kHz  -2.5 dB");
  EXPECT_EQ(eq_readout(63, 3), "63 Hz  +3.0 dB");
  EXPECT_EQ(eq_readout(8000, 0), "8 kHz  +0.0 dB");
  // Negative zero must read as +0.0, though plain signed formatting would print its minus.
  EXPECT_EQ(eq_readout(500, -0.0), "500 Hz  +0.0 dB");
}

TEST_F(EqPanel, AnAreaOfNoHeightTakesNoDrag) {
  const Rect flat{100, 100, 400, 178};  // bar area from 128 to 128
  body(at(200, 128, true), [&](Gui& g) { panel(g, flat, "EQ", std::nullopt, tables::kEq); });
  body(at(200, 100, true), [&](Gui& g) { panel(g, flat, "EQ", std::nullopt, tables::kEq); });
  body(at(200, 100, false), [&](Gui& g) { panel(g, flat, "EQ", std::nullopt, tables::kEq); });
  for (auto name : tables::kEq) EXPECT_EQ(the_app().sound().params().get(name), 0.0) << name;
}

TEST_F(EqPanel, TheSlidersSwitchRunsTheModeClicked) {
  const Rect r{1100, 100, 1440, 124};
  the_app().view().choose_slider_set(1);
  // A click takes two frames at the same spot, the press and then the release.
  auto click = [&](float x) {
    body(at(x, 112, true), [&](Gui& g) { sliders_switch(g, r); });
    body(at(x, 112, false), [&](Gui& g) { sliders_switch(g, r); });
  };
  click(r.right - 4);
  EXPECT_EQ(the_app().view().slider_set(), 3);
  // The label is measured in the font given here, so the second click lands just right of its
  // text, on the first choice.
  const float label = text_width("Piano settings", proportional(12.5f));
  click(r.left + label + 12);
  EXPECT_EQ(the_app().view().slider_set(), 1);
}

}  // namespace
}  // namespace sorvane_test
