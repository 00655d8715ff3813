/*
 * Builds strand layouts from fixed seeds, so every run checks the same values. The first tests
 * read points and anchors straight from Strands or Layout. The later ones follow the data onward:
 * a key's points give its links, and links and onsets together form an Interaction, whose at()
 * turns a time and the strands' energies into gains and cents. Where values depend on the seed,
 * the checks are mostly bounds or averages.
 */
#include "tessaline-core/model/strands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "tessaline-core/util/random.hpp"

namespace ts = tessaline_core::strands;
using ts::kStrands;

namespace {

// Variation seed and amount are both zero here, so the layout comes from the seed alone and can
// serve as the unvaried reference.
ts::Strands seeded(std::uint64_t seed, double spread = 1.0, double kv = 1.0) {
  return ts::Strands::build(seed, 0, 0.0, seed, spread, kv, 1.0, 1.0, 1.0);
}

double length(const ts::Point& p) { return std::hypot(p.x, p.y); }

}  // namespace

TEST(Strands, SeedZeroIsTheNeutralPiano) {
  // A spread of 1.5 is asked for on purpose: reading back 0.0 shows that seed 0 overrides the
  // argument.
  const auto s = ts::Strands::build(0, 0, 0.0, 0, 1.5, 1.0, 1.0, 1.0, 1.0);
  EXPECT_EQ(s.spread, 0.0);
  EXPECT_EQ(s.depth, 0.0);
  for (double g : s.grain) EXPECT_EQ(g, 0.0);
  EXPECT_EQ(s.anchors, ts::Layout::make(0, 1.0).anchors);  // the layout is still drawn
  EXPECT_TRUE(s.links(40, 261.6, 0.3).empty());
  const auto onsets = s.onsets(40, 261.6);
  ASSERT_TRUE(onsets);
  // With amount 0 the onset gain 1 + amount * exp(-t / time) stays 1 at any t; the time only has
  // to be nonzero for the division.
  for (const auto& o : *onsets) EXPECT_EQ(o, (ts::Onset{0.0, 0.1}));
}

TEST(Strands, EveryPointLiesInTheDisc) {
  for (std::uint64_t seed : {1u, 2u, 99u, 123456u})
    for (double kv : {0.0, 1.0, 8.0}) {
      // A key variation of 8 pushes points much harder than the usual 1, so the disc limit has to
      // hold for large offsets too; 1e-12 allows for rounding.
      const auto s = seeded(seed, 1.0, kv);
      for (std::size_t k = 0; k < 88; ++k)
        for (std::size_t j = 0; j < kStrands; ++j) EXPECT_LE(length(*s.point(k, j)), 1.0 + 1e-12);
    }
}

TEST(Strands, WithoutKeyVariationPointsFollowTheAnchors) {
  const auto s = seeded(77, 1.0, 0.0);
  // Anchors sit 12 keys apart, so keys 0, 12, ... 84 land exactly on one and need no tolerance.
  for (std::size_t m = 0; m < 8; ++m)
    for (std::size_t j = 0; j < kStrands; ++j) EXPECT_EQ(*s.point(12 * m, j), s.anchors[m][j]);
  // Key 87 is 3 keys past anchor 7 (key 84), hence 3/12 = 0.25 of the way to anchor 8, which would
  // be at key 96, beyond the keyboard.
  for (std::size_t j = 0; j < kStrands; ++j) {
    const auto a = s.anchors[7][j], b = s.anchors[8][j];
    const auto p = *s.point(87, j);
    EXPECT_NEAR(p.x, a.x + 0.25 * (b.x - a.x), 1e-12);
    EXPECT_NEAR(p.y, a.y + 0.25 * (b.y - a.y), 1e-12);
  }
  EXPECT_FALSE(s.point(0, kStrands));
}

TEST(Strands, AttractorPullsStrandsTogether) {
  // Mean distance between strands of one key, over many seeds.
  const auto spread_of = [](double attractor) {
    // A plain sum is enough: each call adds the same number of pairs over the same 60 seeds, so
    // sums compare as means would.
    double sum = 0.0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
      const auto l = ts::Layout::make(seed, attractor);
      for (std::size_t a = 0; a < kStrands; ++a)
        for (std::size_t b = a + 1; b < kStrands; ++b)
          sum += std::hypot(l.anchors[0][a].x - l.anchors[0][b].x, l.anchors[0][a].y - l.anchors[0][b].y);
    }
    return sum;
  };
  EXPECT_GT(spread_of(0.0), 1.5 * spread_of(3.0));
  EXPECT_GT(spread_of(0.0), spread_of(1.0));
}

TEST(Strands, GroupZeroIsTheMostPopulated) {
  std::size_t in_zero = 0, grouped = 0;
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    const auto l = ts::Layout::make(seed, 1.0);
    // The expected share holds for layouts with exactly two groups; other counts would shift it.
    if (l.groups.size() != 2) continue;
    for (const auto& g : l.group_of) {
      if (!g) continue;
      ++grouped;
      in_zero += *g == 0;
    }
  }
  // Enough samples for the tolerance below: with 5000 independent draws the standard error is
  // about 0.006, so 0.02 is roughly three of them.
  ASSERT_GT(grouped, 5000u);
  EXPECT_NEAR(static_cast<double>(in_zero) / static_cast<double>(grouped), 0.75, 0.02);
}

TEST(Strands, VariationThatCannotApplyLeavesTheLayout) {
  const auto plain = seeded(500);
  EXPECT_EQ(ts::Strands::build(500, 500, 1.0, 500, 1.0, 1.0, 1.0, 1.0, 1.0), plain);  // same as the layout seed
  EXPECT_EQ(ts::Strands::build(500, 7, 0.0, 500, 1.0, 1.0, 1.0, 1.0, 1.0), plain);    // no amount
  EXPECT_EQ(ts::Strands::build(500, 0, 1.0, 500, 1.0, 1.0, 1.0, 1.0, 1.0), plain);    // no seed
  const auto varied = ts::Strands::build(500, 7, 1.0, 500, 1.0, 1.0, 1.0, 1.0, 1.0);
  EXPECT_NE(varied.anchors, plain.anchors);
  EXPECT_EQ(varied.key_offsets, plain.key_offsets);  // the per-key tables come from the seed
  for (double t : varied.onset_time) EXPECT_TRUE(t >= 0.05 && t <= 0.6);
}

TEST(StrandLinks, PairsOfNearNeighboursListedOnce) {
  for (std::uint64_t seed : {3u, 17u, 2024u}) {
    const auto s = seeded(seed, 2.0);
    for (std::size_t k : {0u, 30u, 87u}) {
      const auto links = s.links(k, 100.0 + 20.0 * static_cast<double>(k), 0.4);
      EXPECT_LE(links.size(), 40u);
      std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
      for (const auto& l : links) {
        // Requiring a < b also makes the duplicate check complete, since a pair stored once as (a,
        // b) and once as (b, a) would pass the set.
        EXPECT_LT(l.a, l.b);
        EXPECT_TRUE(seen.insert({l.a, l.b}).second) << "pair listed twice";
        const auto pa = *s.point(k, l.a), pb = *s.point(k, l.b);
        EXPECT_LE(std::hypot(pa.x - pb.x, pa.y - pb.y), 0.5);
        EXPECT_LE(l.flow_depth, 0.85);
        EXPECT_LE(l.level_depth, 0.5);
        EXPECT_GT(l.flow_rate, 0.0);
      }
    }
  }
  // Keys run from 0 to 87, so 88 is the first one out of range and yields no links.
  EXPECT_TRUE(seeded(3, 2.0).links(88, 440.0, 0.4).empty());
}

TEST(StrandInteraction, OnsetsAloneWithoutLinks) {
  ts::Interaction it;
  // Amounts start at -0.5 and rise by 0.1, covering cuts as well as boosts. Strand 0 at t = 0.1
  // gives 1 - 0.5 * exp(-0.5), about 0.70.
  for (std::size_t i = 0; i < kStrands; ++i) it.onsets[i] = {0.1 * static_cast<double>(i) - 0.5, 0.2};
  std::array<double, kStrands> energy{}, gains{}, cents{};
  energy.fill(1.0);
  for (double t : {0.0, 0.1, 1.0}) {
    it.at(t, energy, gains, cents);
    for (std::size_t i = 0; i < kStrands; ++i) {
      EXPECT_NEAR(gains[i], 1.0 + it.onsets[i].amount * std::exp(-t / 0.2), 1e-12);
      EXPECT_EQ(cents[i], 0.0);
    }
  }
}

TEST(StrandInteraction, LinksTradeEnergyWithinBounds) {
  const auto s = seeded(17, 2.0);
  ts::Interaction it{s.links(30, 200.0, 0.6), *s.onsets(30, 200.0)};
  // Without links the loop below would test the onsets alone.
  ASSERT_FALSE(it.links.empty());
  tessaline_core::util::SplitMix64 rng(5);
  std::array<double, kStrands> energy{}, gains{}, cents{};
  // At the strike the links have not faded in: only the onsets act.
  energy.fill(1.0);
  it.at(0.0, energy, gains, cents);
  for (std::size_t i = 0; i < kStrands; ++i) {
    EXPECT_DOUBLE_EQ(gains[i], 1.0 + it.onsets[i].amount);
    EXPECT_EQ(cents[i], 0.0);
  }
  bool moved = false;
  for (int trial = 0; trial < 200; ++trial) {
    const double t = 5.0 * rng.uniform();
    // About a fifth of the energies are set to exactly zero, so both the silent and the sounding
    // branch get exercised.
    for (auto& e : energy) e = rng.uniform() < 0.2 ? 0.0 : rng.uniform();
    it.at(t, energy, gains, cents);
    for (std::size_t i = 0; i < kStrands; ++i) {
      const double envelope = 1.0 + it.onsets[i].amount * std::exp(-t / it.onsets[i].time);
      if (energy[i] == 0.0) {
        EXPECT_DOUBLE_EQ(gains[i], envelope);  // a silent strand takes part in no link
        EXPECT_EQ(cents[i], 0.0);
        continue;
      }
      // The flows never take a strand below sqrt(0.05) of its envelope; the wavering of every
      // link it is in may lower it by at most its level depths.
      double wave = 1.0;
      // The depths multiply: two links of depth 0.5 leave 0.25, and the floor becomes 0.224 *
      // 0.25, about 0.056 of the envelope.
      for (const auto& l : it.links)
        if (l.a == i || l.b == i) wave *= 1.0 - l.level_depth;
      EXPECT_GE(gains[i], std::sqrt(0.05) * envelope * wave - 1e-12);
      moved = moved || cents[i] != 0.0;
    }
  }
  EXPECT_TRUE(moved);
}
