#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "tessaline-core/params/params.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/knob_steps.hpp"

namespace {

using namespace tessaline::live;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SliderValue, IsClampedPutOnItsGridAndSnappedToTheDefault) {
  struct Case {
    std::string_view name;
    double asked;
    bool fine;
    double stored;
  };
  const Case cases[] = {
      {"eq_1k", 3.26, false, 3.5},         // half decibels
      {"eq_1k", 3.26, true, 3.3},          // tenths when fine
      {"eq_1k", 3.24, false, 3.0},         //
      {"gain", 0.7, false, 0.7},           // grid point 0.676 lies within half a step of the default
      {"gain", 0.75, false, 0.728},        // 14 steps of 0.052
      {"gain", 0.69, false, 0.7},          // 0.676 again: snapped
      {"gain", 0.63, false, 0.624},        // 12 steps: too far to snap
      {"hardness", 0.5006, false, 0.501},  //
      {"hardness", 0.5004, false, 0.5},    // the grid point is the default itself
      {"seed", 12345.6, false, 12346},     // whole numbers
      {"seed", 0.4, false, 0},             //
      {"template", 2.5, false, 3},         // halves away from zero
      {"wind_inst", 2.6, false, 3},        //
      {"wind_legato", 0.4, false, 0},      // rounded, not snapped to its default of 1
      {"gain", 99, false, 12},             // above the maximum: the maximum
      {"gain", -1e300, false, -39.988},    // the grid runs from 0: -40 is no multiple of 0.052
      {"eq_8k", -20, true, -12},           //
      {"strike_position", 0.12003, false, 0.12},  // 0.11998, within half a step (0.00007) of 0.12
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(knob_value(knob_spec(c.name), c.asked, c.fine), c.stored) << c.name << " " << c.asked;
  }
  EXPECT_TRUE(std::isnan(knob_value(knob_spec("gain"), kNaN, false)));
}

TEST(SliderValue, GridPointsAreTheirOwnDecimals) {
  // Stored values go into preset files: 0.728 must be written as 0.728, not 0.7280000000000001.
  EXPECT_EQ(knob_value(knob_spec("gain"), 0.75, false), 0.728);
  EXPECT_EQ(knob_value(knob_spec("hardness"), 0.5006, false), 0.501);
  EXPECT_EQ(nudged(knob_spec("hardness"), 0.5004, 1), 0.51);
}

TEST(SliderValue, SeedsNeverSnapToTheirDefault) {
  // One step of a seed is 1e9; a whole-number seed just above its default of 0 stays.
  EXPECT_EQ(knob_value(knob_spec("seed"), 1, false), 1);
  EXPECT_EQ(knob_value(knob_spec("variation_seed"), 7, false), 7);
  EXPECT_EQ(knob_value(knob_spec("template"), 3, false), 3);
}

TEST(FineStep, FollowsTheDecadeOfTheRange) {
  struct Case {
    std::string_view name;
    double step;
  };
  const Case cases[] = {
      {"phantom", 0.001},        {"strike_position", 0.001}, {"stereo_low", 0.001}, {"hardness", 0.01},
      {"strike", 0.01},          {"eq_63", 0.1},             {"gain", 0.1},         {"reverb_predelay", 0.1},
      {"dynamic_range", 0.1},    {"character", 1},           {"variation", 1},      {"hf_ceiling", 100},
      {"seed", 1e10},            {"template", 1e10},         {"wind_inst", 1},      {"wind_legato", 1},
      {"wind_ensemble", 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(fine_step(knob_spec(c.name)), c.step) << c.name;
}

TEST(Nudge, MovesWholeFineStepsFromTheFineGrid) {
  struct Case {
    std::string_view name;
    double current;
    double steps;
    double result;
  };
  const Case cases[] = {
      {"gain", 0.7, 1, 0.8},                // −40..12: tenths
      {"reverb_predelay", 12, -1, 11.9},    //
      {"hardness", 0.5004, 1, 0.51},        // first put on the 0.01 grid
      {"hardness", 1, 1, 1},                // at the maximum it stays
      {"hardness", 0.004, -1, 0},           //
      {"wind_ensemble", 3, -1, 2},          // choices by one
      {"wind_inst", 31, 1, 31},             //
      {"character", 25.4, 1, 26},           //
      {"hf_ceiling", 4520, -1, 4400},       //
      {"gain", 0.66, 1, 0.8},               // no snap to the default of 0.7
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(nudged(knob_spec(c.name), c.current, c.steps), c.result) << c.name << " " << c.current;
  }
}

TEST(Adjust, MovesAFractionOfTheRangeOrOneChoice) {
  // An equaliser band at 0 moved by 0.05: 1.2 dB, stored as 1 (the half decibel).
  EXPECT_DOUBLE_EQ(knob_value(knob_spec("eq_500"), adjusted(knob_spec("eq_500"), 0, 0.05), false), 1);
  EXPECT_DOUBLE_EQ(knob_value(knob_spec("wind_ensemble"), adjusted(knob_spec("wind_ensemble"), 3, -0.02), false), 2);
  EXPECT_DOUBLE_EQ(adjusted(knob_spec("wind_inst"), 4, 0.0), 5);
  EXPECT_DOUBLE_EQ(adjusted(knob_spec("wind_inst"), 4, -0.0), 3);
  EXPECT_DOUBLE_EQ(adjusted(knob_spec("gain"), 0, 0.05), 2.6);
}

TEST(Roll, StaysWithinItsLimitAndRange) {
  // A limit of 0 keeps every sound slider at its base.
  for (bool winds : {false, true}) {
    for (std::string_view name : tessaline::knobs::sound_knobs(winds)) {
      const auto& s = knob_spec(name);
      EXPECT_DOUBLE_EQ(rolled(s, s.default_value, 3.4, 0.1, 0), s.default_value) << name;
    }
  }
  // A linear range moves by d × range; a wide positive range (wind_players 1..8) by a ratio.
  EXPECT_DOUBLE_EQ(rolled(knob_spec("hardness"), 0.5, 1, 0.1, 0.25), 0.6);
  EXPECT_DOUBLE_EQ(rolled(knob_spec("hardness"), 0.5, 3, 0.1, 0.25), 0.75);  // limited to 0.25
  EXPECT_DOUBLE_EQ(rolled(knob_spec("wind_players"), 2, 1, 0.5, 1), 2 * std::sqrt(8.0));
  // Strike rolls within 0..1.5, sustain within 0.3..2.5; a base outside is not pulled in.
  EXPECT_DOUBLE_EQ(rolled(knob_spec("strike"), 1.4, 2, 0.1, 0.25), 1.5);
  EXPECT_DOUBLE_EQ(rolled(knob_spec("strike"), 3, 1, 0.1, 0.25), 3);
  EXPECT_DOUBLE_EQ(rolled(knob_spec("sustain"), 0.4, -2, 0.1, 0.25), 0.3);
  EXPECT_DOUBLE_EQ(rolled(knob_spec("sustain"), 0.1, -2, 0.1, 0.25), 0.1);
}

TEST(KnobSpecDeathTest, AnUnknownNameStopsTheProgram) {
  EXPECT_DEATH((void)knob_spec("no_such_knob"), "known parameter");
  EXPECT_DEATH((void)knob_spec("room"), "known parameter");  // an alias is not a slider
}

}  // namespace
