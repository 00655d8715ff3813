/*
 * Tests the seeded variations of the piano: the character, scaled by a strength, and the voice,
 * scaled by a depth. Both must be exactly neutral when turned off and stay in fixed ranges at full
 * scale. The curve behind a voice is checked for its level and for how many random draws it takes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tessaline-core/model/character.hpp"
#include "tessaline-core/model/voice.hpp"
#include "tessaline-core/util/random.hpp"

namespace tmod = tessaline_core::model;
namespace tv = tessaline_core::voice;

TEST(Character, NoStrengthIsTheNeutralPiano) {
  for (std::uint64_t seed : {0u, 1u, 987654u}) EXPECT_EQ(tmod::Character::of(seed, 0.0), (tmod::Character{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(tmod::Character::of(5, -20.0), (tmod::Character{0, 0, 0, 0, 1, 1}));
}

TEST(Character, FullStrengthStaysInItsRanges) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    const auto c = tmod::Character::of(seed, 100.0);
    for (double v : {c.range, c.spread, c.depth, c.texture}) EXPECT_TRUE(v >= 1.2 && v <= 2.0) << seed;
    EXPECT_TRUE(c.key_variation >= 0.0 && c.key_variation <= 4.0);
    EXPECT_TRUE(c.attractor >= 0.0 && c.attractor <= 2.0);
    EXPECT_EQ(tmod::Character::of(seed, 250.0), c);  // strength above 100 counts as 100
  }
}

TEST(Voice, DepthZeroAnswersNeutral) {
  // A first argument of 0 gives depth 0 whatever depth is asked for, and a negative depth counts
  // as 0. The ring is a factor, so neutral is 1; the other two answers are in decibels, so neutral
  // is 0.
  for (const auto& v : {tv::Voice::make(0, 2.0, 17), tv::Voice::make(9, -1.0, 0), tv::Voice::character(0, 3, 0.5, 5)}) {
    EXPECT_EQ(v.depth, 0.0);
    for (double f : {20.0, 440.0, 9000.0}) {
      EXPECT_EQ(v.ring(f), 1.0);
      EXPECT_EQ(v.bloom_db(f), 0.0);
      EXPECT_EQ(v.level_db(40, 3, f), 0.0);
    }
  }
  EXPECT_EQ(tv::Voice::make(9, 40.0, 0).depth, 16.0);
}

TEST(Voice, SetsBlendWithWeightsOfUnitPower) {
  const auto single = tv::Voice::character(4, 8, 0.0, 1.0);
  ASSERT_EQ(single.sets.size(), 1u);
  const auto all = tv::Voice::character(4, 8, 1.0, 1.0);
  ASSERT_EQ(all.sets.size(), 2u);
  // At full blend the first set stays in the list with weight 0, while at blend 0 the second set
  // is left out.
  EXPECT_EQ(all.sets[0].weight, 0.0);
  EXPECT_EQ(all.sets[1].weight, 1.0);
  EXPECT_EQ(all.sets[1].level_curve, tv::VoiceSet::of(8, 1.0).level_curve);
  const auto templated = tv::Voice::make(4, 1.0, 8);
  ASSERT_EQ(templated.sets.size(), 2u);
  EXPECT_NEAR(std::pow(templated.sets[0].weight, 2) + std::pow(templated.sets[1].weight, 2), 1.0, 1e-12);
  // Naming the same set twice gives one set, not a blend of it with itself.
  EXPECT_EQ(tv::Voice::make(4, 1.0, 4).sets.size(), 1u);
  EXPECT_EQ(tv::Voice::make(4, 1.0, 0), tv::Voice::make(4, 1.0, 0));
}

TEST(VoiceCurve, TakesFifteenDrawsAndHasUnitMeanSquare) {
  tessaline_core::util::SplitMix64 rng(42), twin(42);
  const tv::Curve c(rng, 0.3, 1.5);
  // Both generators start alike, so equal states mean the curve took exactly fifteen draws.
  // Another number would shift whatever is drawn after it from the same generator.
  for (int i = 0; i < 15; ++i) twin.next();
  EXPECT_EQ(rng.state(), twin.state());
  // Measured over a long stretch, the curve's mean square is 1.
  double sq = 0.0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double v = c.at(0.01 * i);
    sq += v * v;
  }
  EXPECT_NEAR(sq / n, 1.0, 0.05);
  for (const auto& t : c.terms) EXPECT_TRUE(t.rate >= 0.3 && t.rate < 1.5);
}

TEST(Voice, AnswersStayInTheirRanges) {
  // Uses depth 16, the most a voice can have.
  const auto v = tv::Voice::make(31, 16.0, 0);
  for (double f = 10.0; f < 20000.0; f *= 1.07) {
    EXPECT_TRUE(v.ring(f) >= 1.0 / 64 && v.ring(f) <= 64.0);
    EXPECT_TRUE(std::abs(v.bloom_db(f)) <= 96.0);
    for (std::uint64_t n : {0u, 1u, 2u, 15u}) EXPECT_TRUE(std::abs(v.level_db(60, n, f)) <= 120.0);
  }
  // At and below 27.5 Hz every frequency curve is read at its start.
  EXPECT_EQ(v.ring(27.5), v.ring(10.0));
  EXPECT_EQ(v.bloom_db(5.0), v.bloom_db(27.5));
}

// NaN compares false with every number, so a plain test for strength <= 0 would let it through.
TEST(Character, NanStrengthIsNoStrength) {
  EXPECT_EQ(tmod::Character::of(5, std::nan("")), (tmod::Character{0, 0, 0, 0, 1, 1}));
}
