// Curves over the keys: opening the curve box, the bars it draws, the values it puts, and Cancel
// putting the slider and its curve back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "tessaline/live/app.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using tessaline::live::App;
using tessaline::live::CurveBox;
using tessaline::live::Params;
using Bars = tessaline_core::params::Bars;

class AppCurves : public sorvane_test::AppTest {
 protected:
  static Bars bars_of(const App& a, std::string_view name) { return a.sound().params().curve(name).value_or(Bars{}); }
  static const CurveBox* box(const App& a) { return a.view().box_as<CurveBox>(); }
};

TEST_F(AppCurves, OnlyTheSevenCurveSlidersOpenTheBox) {
  App& a = piano();
  for (std::string_view name : {"tone", "gain", "eq_1k", "reverb_amount"}) {
    a.open_curve(name);
    EXPECT_FALSE(a.view().dialog()) << name;
    EXPECT_TRUE(a.sound().undo().empty()) << name << " pushed an undo step";
  }
  ASSERT_TRUE(a.sound().set_param("strike", 2.0));
  ASSERT_TRUE(a.sound().set_curve("strike", {0, 0, 0, 0, 0.5, 0, 0, -1}));
  a.view().open(tessaline::live::NoticeBox{"an older box"});
  a.open_curve("strike");
  ASSERT_TRUE(box(a)) << "the curve box replaces the box that was open";
  EXPECT_EQ(box(a)->name, "strike");
  EXPECT_EQ(box(a)->bar, 3u);
  EXPECT_EQ(a.selected(), "strike");
  EXPECT_EQ(a.curve_key(), "strike");
  ASSERT_EQ(a.sound().undo().size(), 1u);
  EXPECT_EQ(a.sound().undo().back(), a.sound().params());
  EXPECT_EQ(a.sound().curve_before(), (Bars{0, 0, 0, 0, 0.5, 0, 0, -1}));
  EXPECT_EQ(a.sound().curve_before_value(), 2.0);
  a.open_curve("hardness");
  EXPECT_EQ(a.sound().curve_before(), Bars{}) << "no curve reads as eight zeros";
  EXPECT_EQ(a.sound().undo().size(), 2u);
  // The curve key gives nothing for a slider without a curve.
  const auto shown = a.visible();
  const auto tone = std::ranges::find(shown, std::string_view("tone"));
  ASSERT_NE(tone, shown.end());
  a.view().select_index(static_cast<std::size_t>(tone - shown.begin()));
  EXPECT_FALSE(a.curve_key());
}

TEST_F(AppCurves, ABarIsPutOnTheCurveStepAndKeptInsideTheRange) {
  App& a = piano();
  struct Case {
    std::string_view name;
    double value;
    double offset;
    double stored;
  };
  const Case cases[] = {
      {"strike", 1.2, 3.5, 2.8},         // value + bar reaches the maximum 4
      {"strike", 1.2, 0.123, 0.12},      // a step of 0.01 (0..4)
      {"strike", 1.2, -5.0, -1.2},       // down to the minimum 0
      {"aftersound", -20.0, 0.37, 0.4},  // the slider's fine step 0.1 (-36..-6)
      {"hardness", 0.5, -0.0049, 0.0},   // rounds to no offset: nothing is drawn
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(a.sound().set_param(c.name, c.value));
    ASSERT_TRUE(a.sound().set_curve(c.name, Bars{}));
    a.open_curve(c.name);
    world->advance(1s);
    a.drop_rebuild();
    a.set_curve_bar(c.name, 6, c.offset);
    EXPECT_NEAR(bars_of(a, c.name)[6], c.stored, 1e-12) << c.name << " " << c.offset;
    for (std::size_t k = 0; k < 8; ++k) {
      if (k != 6) {
        EXPECT_EQ(bars_of(a, c.name)[k], 0.0) << c.name << " bar " << k;
      }
    }
    if (c.stored == 0.0) {
      EXPECT_FALSE(a.rebuild_due()) << c.name;
      EXPECT_EQ(box(a)->bar, 3u) << "an unchanged bar is not selected";
    } else {
      ASSERT_TRUE(a.rebuild_due()) << c.name;
      EXPECT_EQ(*a.rebuild_due(), now() + 250ms);
      EXPECT_EQ(box(a)->bar, 6u);
    }
  }
}

TEST_F(AppCurves, ABarAtItsPresentValueChangesNothing) {
  App& a = piano();
  a.open_curve("strike");
  a.set_curve_bar("strike", 2, 0.5);
  ASSERT_EQ(box(a)->bar, 2u);
  a.set_curve_bar("strike", 5, 0.3);
  ASSERT_EQ(box(a)->bar, 5u);
  a.drop_rebuild();
  const Params before = a.sound().params();
  a.set_curve_bar("strike", 2, 0.5);
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_FALSE(a.rebuild_due());
  EXPECT_EQ(box(a)->bar, 5u) << "the selected bar stays";
  // Outside the box a bar is still drawn; there is no box to select it in.
  a.view().close();
  a.set_curve_bar("strike", 0, -0.2);
  EXPECT_NEAR(bars_of(a, "strike")[0], -0.2, 1e-12);
}

TEST_F(AppCurves, PuttingValuesSetsBarsOrMovesTheSliderWhenTheyAreFlat) {
  App& a = piano();
  struct Case {
    std::string_view what;
    std::array<double, 8> values;
    double value;  // the slider afterwards
    Bars bars;     // the curve afterwards (zeros: none)
  };
  // strike is 0..4 at 1.2.
  const Case cases[] = {
      {"eight equal values", {2, 2, 2, 2, 2, 2, 2, 2}, 2.0, Bars{}},
      {"within 1e-9 of the first", {2, 2 + 5e-10, 2, 2 - 5e-10, 2, 2, 2, 2}, 2.0, Bars{}},
      {"all beyond the maximum", {9, 9, 9, 9, 9, 9, 9, 9}, 4.0, Bars{}},
      {"a shape", {1.0, 1.2, 1.4, 1.2, 1.2, 1.2, 1.2, 1.2}, 1.2, Bars{1.0 - 1.2, 0, 1.4 - 1.2, 0, 0, 0, 0, 0}},
      {"a shape past the ends", {-1, 1.2, 1.2, 1.2, 1.2, 1.2, 1.2, 7}, 1.2, Bars{-1.2, 0, 0, 0, 0, 0, 0, 4 - 1.2}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(a.sound().set_param("strike", 1.2));
    ASSERT_TRUE(a.sound().set_curve("strike", {0.1, 0, 0, 0, 0, 0, 0, 0}));
    a.drop_rebuild();
    a.put_curve_values("strike", c.values);
    EXPECT_EQ(a.sound().params().get("strike"), c.value) << c.what;
    EXPECT_EQ(bars_of(a, "strike"), c.bars) << c.what;
    if (c.bars == Bars{}) {
      EXPECT_FALSE(a.sound().params().curve("strike")) << c.what << ": the curve is gone";
    }
    EXPECT_TRUE(a.rebuild_due()) << c.what;
  }
  // Values past the maximum reach exactly the maximum.
  const auto shown = a.curve_values("strike");
  EXPECT_EQ(shown[7], 4.0);
  EXPECT_EQ(shown[0], 0.0);
  // The values the regions already get change nothing, and ask no rebuild.
  a.drop_rebuild();
  const Params before = a.sound().params();
  a.put_curve_values("strike", shown);
  EXPECT_EQ(a.sound().params(), before);
  EXPECT_FALSE(a.rebuild_due());
}

TEST_F(AppCurves, ACurveSetBackToZeroDisappears) {
  App& a = piano();
  ASSERT_TRUE(a.sound().set_param("knock", 0.35));
  a.set_curve_bar("knock", 1, 0.2);
  a.set_curve_bar("knock", 4, -0.1);
  ASSERT_TRUE(a.sound().params().curve("knock"));
  EXPECT_NEAR(a.curve_values("knock")[1], 0.55, 1e-12);
  a.set_curve_bar("knock", 1, 0.0);
  a.set_curve_bar("knock", 4, 0.0);
  EXPECT_FALSE(a.sound().params().curve("knock"));
  EXPECT_TRUE(a.sound().params().curves.empty());
  const std::array<double, 8> flat{0.35, 0.35, 0.35, 0.35, 0.35, 0.35, 0.35, 0.35};
  EXPECT_EQ(a.curve_values("knock"), flat);
}

TEST_F(AppCurves, CancelPutsTheSliderAndCurveBackAndTakesAwayTheUndoStep) {
  App& a = piano();
  ASSERT_TRUE(a.sound().set_param("strike", 1.2));
  ASSERT_TRUE(a.sound().set_curve("strike", {0, 0.3, 0, 0, 0, 0, 0, 0}));
  a.push_undo();  // an earlier step, which Cancel leaves
  const Params opened = a.sound().params();
  a.open_curve("strike");
  ASSERT_EQ(a.sound().undo().size(), 2u);
  // Flat values move the slider and remove the curve; a bar is then drawn again.
  a.put_curve_values("strike", {3, 3, 3, 3, 3, 3, 3, 3});
  a.set_curve_bar("strike", 7, 0.5);
  ASSERT_NE(a.sound().params(), opened);
  world->advance(1s);
  a.cancel_curve();
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(a.sound().params(), opened);
  ASSERT_TRUE(a.rebuild_due());
  EXPECT_EQ(*a.rebuild_due(), now()) << "rebuilt at the next frame";
  EXPECT_EQ(a.sound().undo().size(), 1u);
  EXPECT_EQ(a.status(), "Strike: its curve is back as it was.");
  // The next tick builds the slot from the parameters put back.
  const auto built = [&] {
    std::lock_guard g(world->lock);
    return !world->built_params.empty() && world->built_params.back() == opened;
  };
  EXPECT_TRUE(tick_until(built)) << "no build of the restored parameters";

  // Cancelling with nothing drawn says the same, rebuilds nothing and still takes the step away.
  a.status_line().tell("something else");
  a.open_curve("velocity_brightness");
  a.drop_rebuild();
  a.cancel_curve();
  EXPECT_FALSE(a.rebuild_due());
  EXPECT_EQ(a.sound().undo().size(), 1u);
  EXPECT_EQ(a.status(), "Velocity brightness: its curve is back as it was.");
}

TEST_F(AppCurves, CancelOnAnotherBoxOnlyClosesIt) {
  App& a = piano();
  a.push_undo();
  a.status_line().tell("kept");
  const Params before = a.sound().params();
  a.view().open(tessaline::live::NoticeBox{"a notice"});
  a.cancel_curve();
  EXPECT_FALSE(a.view().dialog());
  EXPECT_EQ(a.sound().undo().size(), 1u) << "another box's Cancel takes no undo step away";
  EXPECT_EQ(a.status(), "kept");
  EXPECT_EQ(a.sound().params(), before);
  // With no box open nothing happens at all.
  a.cancel_curve();
  EXPECT_EQ(a.sound().undo().size(), 1u);
  EXPECT_EQ(a.status(), "kept");
}

}  // namespace
