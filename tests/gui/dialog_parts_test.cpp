// The dialogs' arithmetic: the list cursor past headings, the name field's scroll, the compare
// rows' positions, the curve editor's steps and texts.
#include <gtest/gtest.h>

#include <vector>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/knob_steps.hpp"

namespace {

using namespace tessaline::live;
using namespace tessaline::live::gui;

std::vector<ListItem> rows(std::string_view shape) {
  // 'h' a heading, 'r' a row.
  std::vector<ListItem> out;
  for (char c : shape) out.push_back({c == 'h' ? "heading:x" : "row", "x"});
  return out;
}

struct MoveCase {
  const char* shape;
  std::size_t from;
  std::ptrdiff_t delta;
  std::size_t to;
};

TEST(ListCursor, MovesSkipHeadingsInTheirDirectionAndStayWhenNoneIsLeft) {
  const MoveCase cases[] = {
      {"hrrhrr", 1, -1, 1},   // Up from the first real row under a heading stays
      {"hrrhrr", 2, 1, 4},    // Down onto a heading goes on to the row after it
      {"hrrhrr", 4, -1, 2},   // Up onto a heading goes on upwards
      {"rrrrrrrrrrrrr", 2, 10, 12},
      {"rrrrrrrrrrrrr", 8, 10, 12},  // Page Down near the end lands on the last row
      {"rrrrrrrrrrrh", 8, 10, 8},    // onto a last heading: nothing real past it, stays
      {"rrrrh", 3, 10, 3},           // no real row below: stays
      {"hrrrr", 3, -10, 3},          // Page Up onto a top heading: no real row above, stays
      {"rrrr", 0, -1, 0},
      {"", 0, 1, 0},
  };
  for (const MoveCase& c : cases) {
    const auto list = rows(c.shape);
    EXPECT_EQ(list_move(list, c.from, c.delta), c.to) << c.shape << " from " << c.from << " by " << c.delta;
  }
}

TEST(ListCursor, HomeAndEndLandOnTheOuterRealRows) {
  const auto list = rows("hrrhrrh");
  EXPECT_EQ(list_home(list, 4), 1u);
  EXPECT_EQ(list_end(list, 1), 5u);
  const auto none = rows("hh");
  EXPECT_EQ(list_home(none, 1), 1u);
  EXPECT_EQ(list_end(none, 0), 0u);
}

TEST(ListRows, TickPrefixesAreReadAndDropped) {
  EXPECT_EQ(tick_prefix("( ) Level: -14"), TickPrefix::Empty);
  EXPECT_EQ(tick_prefix("(•) Level: -14"), TickPrefix::Ticked);
  EXPECT_EQ(tick_prefix("(x) Level"), TickPrefix::None);
  EXPECT_EQ(without_tick("(•) Ending: faded"), "Ending: faded");
  EXPECT_EQ(without_tick("( ) Ending: ring"), "Ending: ring");
  EXPECT_EQ(without_tick("Plain"), "Plain");
}

TEST(NameField, ScrollKeepsTheCaretTwoPointsInside) {
  EXPECT_EQ(name_scroll(0.0, 546.0), 0.0);
  EXPECT_EQ(name_scroll(500.0, 546.0), 0.0);
  EXPECT_EQ(name_scroll(544.0, 546.0), 0.0);
  EXPECT_DOUBLE_EQ(name_scroll(700.0, 546.0), 156.0);
}

Compare compare_of(const Params& own, const Params& other) {
  Compare c;
  c.own = own;
  c.other = other;
  return c;
}

TEST(CompareRow, PositionFollowsTheComponentThatDiffersMost) {
  Params own;
  Params other = own;
  ASSERT_TRUE(other.set("hardness", 0.9).has_value());
  const double a = own.get("hardness");
  Params now = own;
  ASSERT_TRUE(now.set("hardness", a + (0.9 - a) * 0.25).has_value());
  const Compare c = compare_of(own, other);
  EXPECT_NEAR(compare_position(c, now, "hardness"), 0.25, 1e-12);
  EXPECT_EQ(compare_position(c, own, "hardness"), 0.0);
  EXPECT_EQ(compare_position(c, other, "hardness"), 1.0);

  // Equal values, a curve on theirs only: the position is the curve point's.
  Params curved = own;
  ASSERT_TRUE(curved.set_curve("hardness", {0, 0, 0, 0, 0, 0, 0, 0.4}).has_value());
  Params half = own;
  ASSERT_TRUE(half.set_curve("hardness", {0, 0, 0, 0, 0, 0, 0, 0.1}).has_value());
  EXPECT_NEAR(compare_position(compare_of(own, curved), half, "hardness"), 0.25, 1e-12);

  // Beyond either end is clamped; nothing differing is 0.
  Params past = own;
  ASSERT_TRUE(past.set("hardness", 1.0).has_value());
  EXPECT_EQ(compare_position(c, past, "hardness"), 1.0);
  EXPECT_EQ(compare_position(compare_of(own, own), past, "hardness"), 0.0);
}

TEST(CompareRow, PercentTextIsThreeWideAndRounded) {
  EXPECT_EQ(percent_text(0.0), "  0%");
  EXPECT_EQ(percent_text(0.254), " 25%");
  EXPECT_EQ(percent_text(1.0), "100%");
}

TEST(CompareSeed, TheirsInUseOnlyWhenEveryOffPanelSettingIsTheirs) {
  Params own;
  Params other = own;
  ASSERT_TRUE(other.set("seed", own.get("seed") + 5).has_value());
  const Compare c = compare_of(own, other);
  const auto off = off_panel_params(c);
  const auto& table = tessaline_core::params::catalogue();
  EXPECT_TRUE(std::ranges::any_of(off, [&](std::size_t i) { return table[i].name == "seed"; }));
  EXPECT_FALSE(seed_theirs(c, own));
  EXPECT_TRUE(seed_theirs(c, other));
}

TEST(CurveScale, StepsAndDecimalsFollowTheRange) {
  const CurveScale hard = curve_scale(knob_spec("hardness"));
  EXPECT_DOUBLE_EQ(hard.step, 0.01);
  EXPECT_EQ(hard.decimals, 2);
  const CurveScale after = curve_scale(knob_spec("aftersound"));
  EXPECT_DOUBLE_EQ(after.step, 0.1);
  EXPECT_EQ(after.decimals, 1);
  EXPECT_EQ(bar_text(after, -20.04), "-20.0");
  EXPECT_EQ(bar_text(hard, -0.001), "0.00");  // a negative zero loses its sign
  EXPECT_EQ(bar_text(hard, 0.5), "0.50");
}

TEST(CurveScale, FlatSnapsTheMeanAndShiftsKeepTheShape) {
  const CurveScale s = curve_scale(knob_spec("hardness"));
  EXPECT_DOUBLE_EQ(flat_value(s, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.81}), 0.45);
  const std::array<double, 8> bars{0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.95};
  EXPECT_NEAR(clamped_shift(s, bars, 0.25), 0.05, 1e-12);   // only as far as the top allows
  EXPECT_NEAR(clamped_shift(s, bars, -0.5), -0.2, 1e-12);
  const std::array<double, 8> top{0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0};
  EXPECT_EQ(clamped_shift(s, top, 0.05), 0.0);
  EXPECT_DOUBLE_EQ(snapped_bar(s, 0.4449), 0.44);
  EXPECT_DOUBLE_EQ(snapped_bar(s, 1.7), 1.0);
  EXPECT_DOUBLE_EQ(snapped_bar(s, -3.0), 0.0);
}

}  // namespace
