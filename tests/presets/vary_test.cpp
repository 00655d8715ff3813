// Variation: roll ranges, the caps the built-in presets span, and rolls that repeat with their
// seed, stay in range and reflect at the ends.
#include "tessaline/vary/vary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace vary = tessaline::vary;
using tessaline_core::params::Params;

TEST(Vary, RollRanges) {
  EXPECT_EQ(vary::roll_range("damper"), (std::pair{0.45, 1.0}));
  EXPECT_EQ(vary::roll_range("strike"), (std::pair{0.0, 1.5}));
  EXPECT_EQ(vary::roll_range("sustain"), (std::pair{0.3, 2.5}));
  EXPECT_EQ(vary::roll_range("wind_players"), (std::pair{1.0, 8.0}));
  EXPECT_EQ(vary::roll_range("gain"), (std::pair{-40.0, 12.0}));
  EXPECT_TRUE(std::isnan(vary::roll_range("room").first));  // aliases are not names here
}

TEST(Vary, CapsAreWhatTheBuiltInsSpanWithAMargin) {
  struct Row {
    const char* knob;
    double low, high;
  };
  const Row table[] = {
      {"wind_players", 1, 3.7},      {"wind_detune", 3, 8},           {"wind_timing", 2, 20},
      {"wind_intonation", 0.7, 1.3}, {"wind_swell", 0.8, 1.4},        {"wind_breath", 0.7, 1.3},
      {"wind_attack", 0.73, 1.27},   {"wind_release", 0.63, 1.37},    {"wind_bright", -0.4, 0.8},
      {"wind_vibrato", 0.15, 1.3},   {"wind_vibrato_rate", 4.5, 5.3},
  };
  ASSERT_EQ(vary::knobs().size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    EXPECT_EQ(vary::knobs()[i], table[i].knob);
    for (std::uint8_t amount : {0, 40}) {
      const auto [lo, hi] = vary::allowed(table[i].knob, amount);
      EXPECT_NEAR(lo, table[i].low, 1e-12) << table[i].knob;
      EXPECT_NEAR(hi, table[i].high, 1e-12) << table[i].knob;
    }
    EXPECT_EQ(vary::allowed(table[i].knob, 100), vary::roll_range(table[i].knob));
  }
}

TEST(Vary, AmountMovesFromTheCapsToTheRollRange) {
  const std::pair<std::uint8_t, std::pair<double, double>> cases[] = {
      {0, {3, 8}},    {40, {3, 8}},  {70, {1.5, 14}}, {99, {3 - 3 * 59 / 60.0, 8 + 12 * 59 / 60.0}},
      {100, {0, 20}}, {255, {0, 20}}};
  for (const auto& [amount, range] : cases) {
    const auto [lo, hi] = vary::allowed("wind_detune", amount);
    EXPECT_NEAR(lo, range.first, 1e-12) << int(amount);
    EXPECT_NEAR(hi, range.second, 1e-12) << int(amount);
  }
}

Params wind_start() {
  Params p;
  EXPECT_TRUE(p.set("engine", 1));
  return p;
}

TEST(Vary, TheSameSeedRepeatsAndAnotherSeedDiffers) {
  const auto names = vary::knobs();
  Params a = wind_start(), b = wind_start(), c = wind_start();
  vary::apply_to(a, 42, names);
  vary::apply_to(b, 42, names);
  vary::apply_to(c, 43, names);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (std::string_view n : names) EXPECT_NE(a.get(n), c.get(n)) << n;
  // Only the named knobs move.
  Params moved = wind_start();
  const std::string_view one[] = {"wind_detune"};
  vary::apply_to(moved, 42, one);
  Params expected = wind_start();
  ASSERT_TRUE(expected.set("wind_detune", a.get("wind_detune")));
  EXPECT_EQ(moved, expected);
}

TEST(Vary, EachNameRollsOnItsOwnStreamFromTheValueBefore) {
  const auto all = vary::knobs();
  Params together = wind_start();
  vary::apply_to(together, 7, all);
  for (std::string_view n : all) {
    Params alone = wind_start();
    const std::string_view one[] = {n};
    vary::apply_to(alone, 7, one);
    EXPECT_EQ(alone.get(n), together.get(n)) << n;
  }
  // A name given twice rolls twice from the same starting value.
  Params twice = wind_start();
  const std::string_view dup[] = {"wind_timing", "wind_timing"};
  vary::apply_to(twice, 7, dup);
  EXPECT_EQ(twice.get("wind_timing"), together.get("wind_timing"));
}

// Rolls worked out by a separate script that follows the description step by step (name hash,
// four SplitMix64 outputs, scale, reflection).
TEST(Vary, RollsMatchAnIndependentReckoning) {
  struct Row {
    const char* knob;
    std::uint64_t seed;
    double start;
    double rolled;
  };
  const Row table[] = {
      {"wind_detune", 42, 5, 11.044021978444022},  // linear
      {"wind_players", 42, 1, 4.553161809722519},  // logarithmic, reflected at the bottom
      {"wind_bright", 9, 2, 0.04404169830848392},  // from the top end, back down
      {"wind_timing", 0, 12, 54.69625156397541},
  };
  for (const auto& r : table) {
    Params p = wind_start();
    ASSERT_TRUE(p.set(r.knob, r.start));
    const std::string_view one[] = {r.knob};
    vary::apply_to(p, r.seed, one);
    EXPECT_NEAR(p.get(r.knob), r.rolled, 1e-12) << r.knob;
  }
}

TEST(Vary, RollsStayInRangeAndNeverMoveFurtherOut) {
  std::mt19937_64 rng(20261231);
  SCOPED_TRACE("seed 20261231");
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t seed = rng();
    for (std::string_view n : vary::knobs()) {
      const auto [lo, hi] = vary::roll_range(n);
      // Start anywhere in the catalogue range, the allowed range or not.
      const double x0 = lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
      Params p = wind_start();
      ASSERT_TRUE(p.set(n, x0));
      const std::string_view one[] = {n};
      vary::apply_to(p, seed, one);
      const double x = p.get(n);
      EXPECT_GE(x, std::fmin(lo, x0)) << n;
      EXPECT_LE(x, std::fmax(hi, x0)) << n;
    }
  }
  // Outside the allowed range (damper below 0.45): the roll stays between 0.2 and the top.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    Params p;
    ASSERT_TRUE(p.set("damper", 0.2));
    const std::string_view one[] = {"damper"};
    vary::apply_to(p, seed, one);
    EXPECT_GE(p.get("damper"), 0.2);
    EXPECT_LE(p.get("damper"), 1.0);
  }
}

TEST(Vary, RollsSpreadOverTheRangeAndReflectAtTheEnds) {
  // From the top end every roll comes back down; from the middle, both ways.
  int below_mid = 0, above_mid = 0;
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    const std::string_view one[] = {"wind_bright"};
    Params top = wind_start();
    ASSERT_TRUE(top.set("wind_bright", 2));
    vary::apply_to(top, seed, one);
    EXPECT_LE(top.get("wind_bright"), 2.0);
    EXPECT_GE(top.get("wind_bright"), 2.0 - 1.25 * 4);

    Params mid = wind_start();
    vary::apply_to(mid, seed, one);
    (mid.get("wind_bright") < 0 ? below_mid : above_mid)++;
  }
  EXPECT_GT(below_mid, 100);
  EXPECT_GT(above_mid, 100);
}

TEST(Vary, WindPlayersRollOnALogarithmicScale) {
  // Spread 0.5 of ln(x)/ln(8) around x = 1 (reflected at the bottom): the median roll lands near
  // 8^(0.5 * 0.674) = 2, where a linear scale would put it near 1 + 7 * 0.337 = 3.4.
  std::vector<double> rolls;
  for (std::uint64_t seed = 0; seed < 2000; ++seed) {
    Params p = wind_start();
    const std::string_view one[] = {"wind_players"};
    vary::apply_to(p, seed, one);
    rolls.push_back(p.get("wind_players"));
    EXPECT_GE(rolls.back(), 1.0);
    EXPECT_LE(rolls.back(), 8.0);
  }
  std::sort(rolls.begin(), rolls.end());
  EXPECT_NEAR(rolls[rolls.size() / 2], 2.0, 0.3);
}

TEST(Vary, NamesOutsideTheCatalogueArePassedOver) {
  Params p = wind_start();
  const std::string_view names[] = {"no_such_knob", "", "room"};
  vary::apply_to(p, 1, names);
  EXPECT_EQ(p, wind_start());
}

}  // namespace
