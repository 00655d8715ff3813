// The lookups on small tables made here: brackets between layers and keys, what missing
// measurements fall back to, and the ends of the measured range.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "tessaline-core/model/ping.hpp"
#include "tessaline-core/model/regulate.hpp"
#include "tessaline-core/model/ring.hpp"
#include "tessaline-core/model/tonematch.hpp"
#include "tessaline-core/model/touch.hpp"
#include "tessaline-core/model/voicing.hpp"
#include "tests/piano_tables/fixtures.hpp"

namespace {

using namespace piano_test;
using tessaline_core::ping::Ping;
using tessaline_core::regulate::Regulation;
using tessaline_core::ring::RingTable;
using tessaline_core::tonematch::ToneMatch;
using tessaline_core::voicing::Decay;
using tessaline_core::voicing::Layers;
using tessaline_core::voicing::NoteData;
using tessaline_core::voicing::Touch;
using tessaline_core::voicing::Voicing;

constexpr std::optional<double> none = std::nullopt;

TEST(VoicingAmp, BetweenLayersAMissingLayerCountsThirtyDbDown) {
  const std::vector<double> v{35, 61, 91};
  // Partial 1: all layers; 2: only the middle; 3: only the top; 4: none.
  const Layers layers{{-20.0, none, none, none}, {-10.0, -12.0, none, none}, {-4.0, none, -6.0}};
  struct Case {
    double x;
    std::size_t n;
    std::optional<double> db;
  };
  const Case cases[] = {
      {10.0, 1, -20.0},       // below: the first layer alone
      {35.0, 1, -20.0},       // on a layer
      {48.0, 1, -15.0},       // halfway
      {120.0, 1, -4.0},       // above: the last layer alone
      {61.0, 2, -12.0},       // on its layer, the next one missing: t = 0
      {35.0, 2, -12.0 - 30},  // lower layer missing: the upper one 30 dB down at t = 0
      {48.0, 2, -12.0 - 15},  // ... fading in
      {76.0, 2, -12.0 - 15},  // upper missing: fading out
      {61.0, 3, -6.0 - 30},
      {91.0, 3, -6.0},
      {20.0, 3, none},  // the first layer alone lacks it
      {48.0, 4, none},
      {48.0, 0, none},
      {48.0, 9, none},
  };
  for (const Case& c : cases) {
    const auto a = Voicing::amp(layers, v, c.x, c.n);
    ASSERT_EQ(a.has_value(), c.db.has_value()) << c.x << " " << c.n;
    if (a) {
      EXPECT_NEAR(*a, *c.db, 1e-12) << c.x << " " << c.n;
    }
  }
  // The worked example: 35 and 61, lower missing, upper -10 dB, at 48.
  EXPECT_NEAR(*Voicing::amp({{none}, {-10.0}}, std::vector<double>{35, 61}, 48.0, 1), -25.0, 1e-12);
}

NoteData note_with(std::vector<double> freq, std::vector<std::vector<std::optional<Decay>>> decay) {
  return NoteData{std::move(freq), {}, std::move(decay)};
}

TEST(VoicingDecay, LayerDecayJoinsTheNearestUsablePartialsInLogFrequency) {
  const Decay d1{0.5, 8.0, -30.0}, d3{2.0, 2.0, -10.0}, bad{0.0, 4.0, -5.0};
  const NoteData n = note_with({100, 200, 400, 800}, {{d1, std::nullopt, d3, bad}});
  EXPECT_EQ(Voicing::decay_layer(n, 0, 50.0), d1);
  EXPECT_NEAR(Voicing::decay_layer(n, 0, 100.0)->sigma_after, d1.sigma_after, 1e-15);  // on it: u = 0
  EXPECT_EQ(Voicing::decay_layer(n, 0, 10000.0), d3);  // the unusable last one is passed over
  EXPECT_EQ(Voicing::decay_layer(n, 0, NAN), d1);
  // Halfway in log frequency: geometric means of rate and ratio, mean of level.
  const auto mid = Voicing::decay_layer(n, 0, 200.0);
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->sigma_after, 1.0, 1e-12);
  EXPECT_NEAR(mid->prompt_ratio, 4.0, 1e-12);
  EXPECT_NEAR(mid->after_db, -20.0, 1e-12);
  EXPECT_FALSE(Voicing::decay_layer(n, 1, 200.0));
  EXPECT_FALSE(Voicing::decay_layer(note_with({100}, {{bad}}), 0, 100.0));
  // Decays beyond the frequencies are not paired.
  EXPECT_FALSE(Voicing::decay_layer(note_with({}, {{d1}}), 0, 100.0));
}

TEST(VoicingDecay, BetweenLayersGeometricAndAMissingLayerGivesTheOther) {
  const Decay lo{1.0, 9.0, -30.0}, hi{4.0, 1.0, -10.0};
  const std::vector<double> v{35, 61, 91};
  const NoteData n = note_with({100}, {{lo}, {hi}, {std::nullopt}});
  const auto mid = Voicing::decay_at(n, v, 48.0, 100.0);
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->sigma_after, 2.0, 1e-12);
  EXPECT_NEAR(mid->prompt_ratio, 3.0, 1e-12);
  EXPECT_NEAR(mid->after_db, -20.0, 1e-12);
  EXPECT_EQ(Voicing::decay_at(n, v, 80.0, 100.0), hi);
  EXPECT_EQ(Voicing::decay_at(n, v, 200.0, 100.0), std::nullopt);  // the top layer alone lacks it
  EXPECT_EQ(Voicing::decay_at(n, v, 0.0, 100.0), lo);
}

TEST(VoicingPartial, InterpolatesBetweenMeasuredKeysAndHoldsTheEnds) {
  Voicing t;
  t.velocities = {61};
  const Decay a{1.0, 4.0, -30.0}, b{8.0, 0.5, -12.0};
  t.notes.emplace_back(60, NoteData{{100}, {{-30.0, -5.0}}, {{a}}});
  t.notes.emplace_back(63, NoteData{{100}, {{-12.0, none}}, {{b}}});
  t.notes.emplace_back(105, NoteData{{100}, {{-3.0}}, {{std::nullopt}}});
  // MIDI 62: two thirds of the way from 60 to 63.
  const auto m = Voicing::partial(t, 62, 61.0, 1, 100.0);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->amp_db, -18.0, 1e-12);
  EXPECT_NEAR(m->sigma_after, 4.0, 1e-12);
  EXPECT_NEAR(m->prompt_ratio, 1.0, 1e-12);
  EXPECT_NEAR(m->after_db, -18.0, 1e-12);
  // Partial 2 has a level only at 60: taken whole, without a fade.
  const auto m2 = Voicing::partial(t, 62, 61.0, 2, 100.0);
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->amp_db, -5.0);
  // Below the first key: the first alone. MIDI 108 above 105: 105 alone, which has no decay.
  EXPECT_NEAR(Voicing::partial(t, 21, 61.0, 1, 100.0)->amp_db, -30.0, 1e-12);
  EXPECT_FALSE(Voicing::partial(t, 108, 61.0, 1, 100.0));
  // Between 63 and 105 the decay comes from 63 alone.
  const auto m3 = Voicing::partial(t, 84, 61.0, 1, 100.0);
  ASSERT_TRUE(m3);
  EXPECT_NEAR(m3->amp_db, -12.0 + 0.5 * 9.0, 1e-12);
  EXPECT_EQ(m3->sigma_after, 8.0);
}

TEST(TouchLookup, SoftCorrectionsFadeToZeroAtTop) {
  Touch t;
  t.velocities = {5, 10, 20, 28};
  t.top = 35;
  std::vector<double> loud(40);
  for (std::size_t i = 0; i < 40; ++i) loud[i] = -1.0 - static_cast<double>(i);
  t.db.assign(88, {std::vector<double>(40, -8.0), std::vector<double>(40, -6.0), {}, loud});
  EXPECT_EQ(Touch::db_at(t, 60, 31.5, 1), -0.5);  // halfway from 28 to 35
  EXPECT_EQ(Touch::db_at(t, 60, 28.0, 3), -3.0);
  EXPECT_EQ(Touch::db_at(t, 60, 35.0, 1), 0.0);
  EXPECT_EQ(Touch::db_at(t, 60, 90.0, 1), 0.0);
  EXPECT_EQ(Touch::db_at(t, 20, 7.0, 1), 0.0);
  EXPECT_EQ(Touch::db_at(t, 109, 7.0, 1), 0.0);
  EXPECT_EQ(Touch::db_at(t, 60, 7.0, 0), 0.0);
  EXPECT_EQ(Touch::db_at(t, 60, 1.0, 1), -8.0);
  EXPECT_EQ(Touch::db_at(t, 60, 7.5, 1), -7.0);
  EXPECT_EQ(Touch::db_at(t, 60, 15.0, 1), -3.0);  // the empty layer counts 0
  EXPECT_EQ(Touch::db_at(t, 60, 28.0, 50), -40.0);  // past the last: the 40th
  EXPECT_EQ(Touch::db_at(t, 60, NAN, 1), -8.0);
}

TEST(RegulationLookup, HoldsTheEndKeysAndColumnsAndMixesBetween) {
  Regulation r = *Regulation::parse(regulation_json({35, 61, 91}, {0.0, 0.0, 0.0}).dump());
  for (std::size_t k = 0; k < 88; ++k) r.db[k] = {static_cast<double>(k), 10.0 + static_cast<double>(k), 30.0};
  EXPECT_EQ(Regulation::db_at(r, 15, 35.0), Regulation::db_at(r, 21, 35.0));
  EXPECT_EQ(Regulation::db_at(r, 120, 35.0), Regulation::db_at(r, 108, 35.0));
  EXPECT_EQ(Regulation::db_at(r, 60, 10.0), 39.0);
  EXPECT_EQ(Regulation::db_at(r, 60, 91.0), 30.0);
  EXPECT_EQ(Regulation::db_at(r, 60, 127.0), 30.0);
  EXPECT_EQ(Regulation::db_at(r, 60, 48.0), 44.0);
  EXPECT_NEAR(Regulation::db_at(r, 60, 76.0), 39.5, 1e-12);
  // A table that skipped the checks stops with an index error instead of reading past a row.
  r.db[39].clear();
  EXPECT_THROW(Regulation::db_at(r, 60, 48.0), std::out_of_range);
}

TEST(ToneMatchLookup, BilinearBetweenKeysAndLayersAndLogarithmicInRatio) {
  const ToneMatch t = *ToneMatch::parse(tone_json().dump());
  const auto c = ToneMatch::curve(t, 22, 35.0);  // two thirds of key 21, a third of key 24
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(c[0], 2.0, 1e-12);
  EXPECT_NEAR(c[2], 4.0, 1e-12);
  EXPECT_EQ(ToneMatch::curve(t, 110, 200.0), (std::vector<double>{9, 10, 11}));
  EXPECT_EQ(ToneMatch::curve(t, 1, 0.0), (std::vector<double>{0, 1, 2}));
  EXPECT_NEAR(ToneMatch::level_at(t, 24, 48.0), 3.5, 1e-12);
  EXPECT_NEAR(ToneMatch::level_at(t, 22, 61.0), 2.0 / 3.0 * 2 + 1.0 / 3.0 * 4, 1e-12);
  const std::vector<double> curve{10, 20, 30};
  EXPECT_NEAR(ToneMatch::at(t, curve, std::sqrt(2.0)), 15.0, 1e-12);
  EXPECT_EQ(ToneMatch::at(t, curve, 0.5), 10.0);
  EXPECT_EQ(ToneMatch::at(t, curve, 200.0), 30.0);
  EXPECT_EQ(ToneMatch::at(t, curve, NAN), 10.0);
  EXPECT_THROW(ToneMatch::at(t, std::vector<double>{10, 20}, 2.5), std::out_of_range);
  EXPECT_THROW(ToneMatch::at(t, std::vector<double>{}, 0.5), std::out_of_range);
}

TEST(RingLookup, SlopesBecomeRatesAndMissingLayersFallBack) {
  const RingTable t = *RingTable::read(ring_json().dump());
  // Layers (50, 91): partial 1 (-6, -12), partial 2 (null, -3).
  EXPECT_NEAR(*RingTable::sigma(t, 60, 70.5, 1), 9.0 / 8.685889638065035, 1e-12);
  EXPECT_NEAR(*RingTable::sigma(t, 60, 70.5, 2), 3.0 / 8.685889638065035, 1e-12);
  EXPECT_NEAR(*RingTable::sigma(t, 60, 30.0, 1), 6.0 / 8.685889638065035, 1e-12);
  EXPECT_FALSE(RingTable::sigma(t, 60, 30.0, 2));
  for (const auto& [k, n] : {std::pair{20, 1}, std::pair{109, 1}, std::pair{60, 0}, std::pair{60, 3}})
    EXPECT_FALSE(RingTable::sigma(t, static_cast<std::uint8_t>(k), 60.0, static_cast<std::size_t>(n)));
  RingTable slopes = t;
  slopes.late[0] = {{-8.685889638065035, 0.0, 1.0}};
  EXPECT_NEAR(*RingTable::sigma(slopes, 21, 60.0, 1), 1.0, 1e-15);
  EXPECT_NEAR(*RingTable::sigma(slopes, 21, 60.0, 2), 0.01 / 8.685889638065035, 1e-15);
  EXPECT_NEAR(*RingTable::sigma(slopes, 21, 60.0, 3), 0.01 / 8.685889638065035, 1e-15);

  EXPECT_EQ(RingTable::after_db(t, 60, 30.0), 4.0);
  EXPECT_EQ(RingTable::after_db(t, 60, 100.0), 8.0);
  EXPECT_NEAR(RingTable::after_db(t, 60, 70.5), 6.0, 1e-12);
  EXPECT_EQ(RingTable::after_db(t, 20, 70.5), 0.0);
  RingTable short_after = t;
  short_after.after[5] = {4.0};
  short_after.after.resize(50);
  EXPECT_EQ(RingTable::after_db(short_after, 26, 70.5), 4.0);
  EXPECT_EQ(RingTable::after_db(short_after, 26, 100.0), 0.0);
  EXPECT_EQ(RingTable::after_db(short_after, 80, 70.5), 0.0);
}

TEST(PingLookup, MeasuredCornersPowersAndTimes) {
  Json j = ping_json();
  j["notes"]["66"] = {{{-20, 4.0}, {-30, 0.0}}, {{-10, 8.0}, nullptr}};
  const Ping t = *Ping::parse(j.dump());
  // On a measured key and layer: that element, bands without one left out.
  const auto at60 = Ping::at(t, 60, 35.0);
  ASSERT_EQ(at60.size(), 1u);
  EXPECT_EQ(at60[0].low, 1500.0);
  EXPECT_NEAR(at60[0].power, 0.01, 1e-15);
  EXPECT_NEAR(at60[0].time, 1.0, 1e-12);
  // Below the first key: key 60 alone.
  EXPECT_EQ(Ping::at(t, 30, 35.0), at60);
  // MIDI 63, velocity 61: halfway between 60 and 66 on the top layer; band 0 powers 0.1 and 0.1,
  // times 2 and 8 weighted by power, geometrically: 4.
  const auto mid = Ping::at(t, 63, 61.0);
  ASSERT_EQ(mid.size(), 2u);
  EXPECT_NEAR(mid[0].power, 0.1, 1e-12);
  EXPECT_NEAR(mid[0].time, 4.0, 1e-12);
  EXPECT_NEAR(mid[1].power, 0.5 * 0.001, 1e-15);  // only 60 has band 1 on that layer
  EXPECT_NEAR(mid[1].time, 0.5, 1e-12);
  // A stored time of 0 counts as 1 ms.
  const auto top = Ping::at(t, 100, 35.0);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_NEAR(top[1].time, 0.001, 1e-15);
}

}  // namespace
