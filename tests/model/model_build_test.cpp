/*
 * Builds whole models from small parameter records and checks the tables they hold against each
 * other or against worked-out numbers. `with` fills a record, and `build` turns it into a model
 * from that record, an engine seed (0 if none is given) and a fixed sample rate. Tests of a seed
 * or a knob build two models that differ in one input, so a changed table can be traced to it. The
 * last test instead feeds extreme and non-finite records and asks every kind of per-key answer for
 * a finite value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model_fixture.hpp"

using namespace model_test;

TEST(ModelBuild, SameInputsGiveTheSameModel) {
  // A tone seed with a variation, piano age and a curve reach every seeded part.
  auto p = with({{"seed", 4242}, {"variation_seed", 77}, {"variation", 60}, {"age", 0.7}, {"unison", 3}});
  ASSERT_TRUE(p.set_curve("hardness", {0.1, 0.2, 0, 0, 0, -0.1, -0.2, -0.3}).has_value());
  const auto a = build(p, 99);
  const auto b = build(p, 99);
  expect_same_model(*a, *b);
  // The hardness curve is what fills this table; with no curve it is empty, and the comparison
  // above would pass on two empty lists.
  EXPECT_EQ(a->key_params.size(), 88u);
}

// Both models share one record, so the two tables that differ can only take their draws from the
// engine seed, and the equal ones must not read it.
TEST(ModelBuild, EngineSeedChangesOnlyTheUnisonAndTheSoundboard) {
  const auto p = with({{"seed", 31337}, {"variation_seed", 5}, {"age", 0.5}});
  const auto a = build(p, 1);
  const auto b = build(p, 2);
  EXPECT_NE(a->unison, b->unison);
  EXPECT_NE(a->soundboard, b->soundboard);
  EXPECT_EQ(a->strands, b->strands);
  EXPECT_EQ(a->voice, b->voice);
  EXPECT_EQ(a->tuning, b->tuning);
  EXPECT_EQ(a->params, b->params);
  EXPECT_EQ(a->key_gain, b->key_gain);
}

TEST(ModelBuild, ToneSeedChangesTheStrandsAndTheVoice) {
  const auto a = build(with({{"seed", 1}}));
  const auto b = build(with({{"seed", 2}}));
  EXPECT_NE(a->strands, b->strands);
  EXPECT_NE(a->voice, b->voice);
  EXPECT_EQ(a->unison, b->unison);  // age 0: the tone seed does not reach the detunes
}

TEST(ModelBuild, EachKeyHasOneDetunePerString) {
  const auto m = build(Params{});
  for (std::size_t k = 0; k < tm::kKeys; ++k) {
    // Keys 0 to 7 have one string, 8 to 27 two and 28 to 87 three, which makes 8 + 40 + 180 = 228
    // strings in all.
    const std::size_t expected = k < 8 ? 1 : k < 28 ? 2 : 3;
    EXPECT_EQ(m->unison[k].size(), expected) << "key " << k;
  }
}

TEST(ModelBuild, WithoutUnisonOrAgeEveryStringIsInTune) {
  // The engine seed is deliberately not 0, so the zero detunes come from the knobs and not from a
  // default seed.
  const auto m = build(with({{"unison", 0}, {"age", 0}, {"beat_model", 0}}), 12345);
  for (const auto& key : m->unison)
    for (double d : key) EXPECT_EQ(d, 0.0);
  EXPECT_EQ(m->strands.spread, 0.0);  // seed 0: no strand moves a partial's pitch
  EXPECT_TRUE(m->strands.links(40, 261.6, 0.5).empty());
}

TEST(ModelBuild, AgeAloneDetunesAndNeverShiftsOtherDraws) {
  const auto young = build(with({{"unison", 2}, {"age", 0}}), 7);
  const auto aged = build(with({{"unison", 2}, {"age", 1}}), 7);
  const auto aged_no_unison = build(with({{"unison", 0}, {"age", 1}}), 7);
  const auto plain = build(with({{"unison", 2}, {"age", 0}}), 7);
  // Two builds from equal inputs act as the control: the detunes repeat exactly, so the difference
  // on the next line is due to age.
  EXPECT_EQ(young->unison, plain->unison);
  EXPECT_NE(young->unison, aged->unison);
  // Age must not use up or reorder random numbers that the soundboard draws from, or this equality
  // breaks.
  EXPECT_EQ(young->soundboard, aged->soundboard);
  std::size_t off = 0;
  for (const auto& key : aged_no_unison->unison)
    for (double d : key) off += d != 0.0;
  // The count is out of 228 strings, so the bound leaves room for a few offsets that happen to be
  // zero.
  EXPECT_GT(off, 200u);  // every string takes its own age offset
  // The age offsets come on top of the same random unison: take them away and it is left.
  for (std::size_t k = 0; k < tm::kKeys; ++k)
    for (std::size_t i = 0; i < young->unison[k].size(); ++i)
      EXPECT_NEAR(aged->unison[k][i] - aged_no_unison->unison[k][i], young->unison[k][i], 1e-9) << k << "/" << i;
}

TEST(ModelBuild, EvenKeysShrinkTheRandomPartOfTheDetunes) {
  // With no register spread the random part is what remains after the strings' even spacing.
  const auto random_part = [](double even) {
    // Both calls use engine seed 3, so entry i of each result belongs to the same string and the
    // same underlying draw.
    const auto m = build(with({{"unison", 2}, {"unison_register", 0}, {"even_keys", even}}), 3);
    std::vector<double> r;
    for (std::size_t k = 0; k < tm::kKeys; ++k) {
      const auto& d = m->unison[k];
      for (std::size_t i = 0; i < d.size(); ++i) {
        // Positions run from -0.5 to 0.5 across the key. With unison 2, three strings are spaced
        // at -1, 0 and 1 and two at -1 and 1; a lone string has no spacing, and the test for size
        // 1 avoids dividing by zero.
        const double pos = d.size() > 1 ? static_cast<double>(i) / static_cast<double>(d.size() - 1) - 0.5 : 0.0;
        r.push_back(d[i] - 2.0 * pos);
      }
    }
    return r;
  };
  const auto uneven = random_part(0.0);
  const auto even = random_part(1.0);
  ASSERT_EQ(uneven.size(), even.size());
  // A random part of 0.4 at even_keys 0 must become 0.06 at even_keys 1: it shrinks by one factor
  // and never vanishes.
  for (std::size_t i = 0; i < even.size(); ++i) EXPECT_NEAR(even[i], 0.15 * uneven[i], 1e-9);
}

TEST(ModelBuild, UnisonRegisterWidensTheTreble) {
  // The strings' even spacing spans the whole spread: last minus first detune, without the
  // random part (even_keys 1 leaves 0.15 of it, so compare spans of two seeds' means).
  const auto span_at = [](double reg, std::size_t key) {
    double sum = 0.0;
    // Ten engine seeds are averaged so that the random offsets of the two outer strings largely
    // cancel and the even spacing remains.
    for (std::uint64_t s = 1; s <= 10; ++s) {
      const auto m = build(with({{"unison", 1}, {"unison_register", reg}}), s);
      sum += m->unison[key].back() - m->unison[key].front();
    }
    return sum / 10.0;
  };
  EXPECT_NEAR(span_at(0, 48), 1.0, 0.05);
  EXPECT_NEAR(span_at(0, 87), 1.0, 0.05);
  // With the register knob at 1 the spread grows by key: 2.2 times at key 48 and 4 times at key
  // 87. The tolerances grow with it, staying near 5 percent.
  EXPECT_NEAR(span_at(1, 48), 2.2, 0.1);
  EXPECT_NEAR(span_at(1, 87), 4.0, 0.2);
}

TEST(ModelBuild, SizeSetsTheSoundboardsLowestMode) {
  struct Case { double size; double lowest; };
  // The lowest mode falls by 40 Hz per unit of size, 90 - 40 * 0.5 = 70, down to a floor of 50.
  // Size 1.5 would reach 30 on that line and is held at 50.
  for (const auto& c : {Case{0.0, 90.0}, Case{0.5, 70.0}, Case{1.0, 50.0}, Case{1.5, 50.0}}) {
    const auto m = build(with({{"size", c.size}}));
    // This must stop the test, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(m->soundboard.modes.empty());
    EXPECT_DOUBLE_EQ(m->soundboard.modes.front().freq, c.lowest) << "size " << c.size;
    EXPECT_LT(m->soundboard.modes.back().freq, 6000.0);
    // Strictly rising frequencies are what make the first mode the lowest and the last one the
    // highest in the checks above.
    for (std::size_t i = 1; i < m->soundboard.modes.size(); ++i)
      EXPECT_GT(m->soundboard.modes[i].freq, m->soundboard.modes[i - 1].freq);
  }
}

TEST(ModelBuild, SoundboardResponseSpansTheAudibleRangeAroundUnity) {
  const auto m = build(Params{}, 11);
  const auto& r = m->soundboard.response;
  ASSERT_EQ(r.size(), 1200u);
  // Points store the base-2 logarithm of the frequency, so exp2 turns them back into Hz.
  EXPECT_NEAR(std::exp2(r.front().log2_freq), 25.0, 1e-9);
  EXPECT_NEAR(std::exp2(r.back().log2_freq), 20000.0, 1e-6);
  // Levels are relative to their neighbourhood's geometric mean: their logs average near 0.
  double log_sum = 0.0;
  for (const auto& pt : r) {
    // A level of zero or less would have no finite logarithm and would spoil the sum.
    EXPECT_GT(pt.level, 0.0);
    log_sum += std::log(pt.level);
  }
  // An average within 0.2 of 0 puts the overall geometric mean between about 0.82 and 1.22.
  EXPECT_NEAR(log_sum / 1200.0, 0.0, 0.2);
}

TEST(ModelBuild, TuningTableAndKeyParamsFollowTheirSwitches) {
  EXPECT_EQ(build(with({{"tuning_model", 0}}))->tuning.size(), 0u);
  EXPECT_EQ(build(with({{"tuning_model", 1}}))->tuning.size(), 88u);
  EXPECT_TRUE(build(Params{})->key_params.empty());
  auto curved = Params{};
  ASSERT_TRUE(curved.set_curve("sustain", {0.1, 0, 0, 0, 0, 0, 0, 0}).has_value());
  const auto m = build(curved);
  ASSERT_EQ(m->key_params.size(), 88u);
  // The table is indexed by key while on_key takes a MIDI note, so entry k pairs with note k + 21.
  EXPECT_EQ(m->key_params[0], m->params.on_key(21));
  EXPECT_EQ(m->key_params[87], m->params.on_key(108));
}

TEST(ModelBuild, ParametersAreResolvedOnTheWayIn) {
  // At tone 0.5 and resonance_mix 1 resolving changes nothing, so resolving first is the same.
  const auto p = with({{"hardness", 0.3}, {"body", 0.6}});
  expect_same_model(*build(p), *build(p.resolved()));
  // The engine passes a resolved copy: tone 1 then acts twice on the hardness.
  const auto bright = with({{"tone", 1}, {"hardness", 0.5}});
  // One pass takes the hardness from 0.5 to 0.75 and the second from 0.75 to 1.0. The constructor
  // resolves whatever it is given, so a caller that resolves first gets both passes.
  EXPECT_EQ(build(bright.resolved())->params.get("hardness"), 1.0);
  EXPECT_EQ(build(bright)->params.get("hardness"), 0.75);
}

// The reference blow is velocity 0.75 without the soft pedal. Gain times the root of that blow's
// energy is the resulting level, so 0 dB means the gain cancels the energy exactly.
TEST(ModelBuild, KeyGainNormalisesTheRuleEnergyThenFallsInTheTreble) {
  const auto m = build(Params{});
  for (std::size_t k = 0; k < tm::kKeys; ++k) {
    const auto h = m->hammer(k, 0.75, false);
    ASSERT_TRUE(h);
    const double e = *m->rule_energy(k, *h);
    const double db = 20.0 * std::log10(m->key_gain[k] * std::sqrt(e));
    // Above key 58 the target drops in a straight line to -13 dB at key 87; key 72, for example,
    // is 14 steps up and expects -13 * 14 / 29, about -6.3 dB.
    const double expected_db = k <= 58 ? 0.0 : -13.0 * (static_cast<double>(k) - 58.0) / 29.0;
    EXPECT_NEAR(db, expected_db, 1e-9) << "key " << k;
    if (k <= 58) {
      // Up to key 58 the match is bit for bit, so even a rearranged formula with the same
      // mathematical value could fail here.
      EXPECT_EQ(m->key_gain[k], 1.0 / std::sqrt(e)) << "key " << k;
    }
  }
}

// Every knob at its lowest, at its highest and as a NaN, one at a time, and all of them at
// once: the model builds and every value it holds or answers is finite.
TEST(ModelBuild, EveryKnobExtremeAndNanGivesAFiniteModel) {
  const auto cat = tessaline_core::params::catalogue();
  std::vector<Params> records;
  Params lowest, highest;
  for (std::size_t i = 0; i < cat.size(); ++i) {
    // Each knob adds three records in the order minimum, maximum, NaN, which the trace label
    // further down relies on. Values go straight into the array, bypassing `set`, and the
    // catalogue and the array share one index.
    for (double v : {cat[i].min, cat[i].max, std::numeric_limits<double>::quiet_NaN()}) {
      Params p;
      p.values[i] = v;
      records.push_back(p);
    }
    lowest.values[i] = cat[i].min;
    highest.values[i] = cat[i].max;
  }
  records.push_back(lowest);
  records.push_back(highest);
  for (double inf : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Params p;
    for (double& v : p.values) v = inf;
    records.push_back(p);
  }
  Params nan_curve;
  nan_curve.curves.push_back({*Params::index("sustain"), {NAN, NAN, 0, 0, 0, 0, 0, 1}});
  records.push_back(nan_curve);
  Params nan_seeds;  // a tone seed with its six settings as set, and NaN in every one of them
  for (auto name : {"seed_spread", "seed_range", "seed_depth", "seed_texture", "key_variation", "attractor"})
    nan_seeds.values[*Params::index(name)] = NAN;
  nan_seeds.values[*Params::index("seed")] = 9;
  nan_seeds.values[*Params::index("seed_knobs")] = 1;
  records.push_back(nan_seeds);

  const auto finite = [](double v) { return std::isfinite(v); };
  for (std::size_t r = 0; r < records.size(); ++r) {
    // The first 3 * cat.size() records decode to a knob and a variant: record 7 is knob 2 with
    // variant 1, its maximum. Extra records must therefore be appended after the per-knob ones.
    SCOPED_TRACE(r < 3 * cat.size() ? std::string(cat[r / 3].name) + " #" + std::to_string(r % 3)
                                    : "record " + std::to_string(r));
    const auto m = build(records[r], 5);
    for (double v : m->params.values) ASSERT_TRUE(finite(v));
    for (const auto& mode : m->soundboard.modes) ASSERT_TRUE(finite(mode.freq) && finite(mode.t60) && finite(mode.gain));
    for (const auto& pt : m->soundboard.response) ASSERT_TRUE(finite(pt.level));
    for (double c : m->tuning) ASSERT_TRUE(finite(c));
    ASSERT_TRUE(finite(m->strands.spread) && finite(m->strands.depth) && finite(m->voice.depth));
    for (std::size_t k = 0; k < tm::kKeys; ++k) {
      SCOPED_TRACE(k);
      for (double d : m->unison[k]) ASSERT_TRUE(finite(d));
      // Zero would pass the finite check, so the sign is tested as well.
      ASSERT_TRUE(finite(m->key_gain[k]) && m->key_gain[k] > 0.0);
      const double f0 = *m->fundamental(k);
      // The fundamental is checked before it is used as the probe frequency for the decay, strand
      // and voice queries below.
      ASSERT_TRUE(finite(f0) && f0 > 0.0);
      ASSERT_TRUE(finite(*m->inharmonicity_of(k)));
      const auto rates = *m->sustain_rates(k, 3.0 * f0);
      ASSERT_TRUE(finite(rates.rate) && finite(rates.damper_rate));
      for (bool soft : {false, true}) {
        const auto h = *m->hammer(k, 1.0, soft);
        ASSERT_TRUE(finite(h.cutoff) && finite(h.rolloff));
        ASSERT_TRUE(finite(*m->rule_energy(k, h)));
      }
      for (std::size_t j = 0; j < tessaline_core::strands::kStrands; ++j) {
        const auto pt = *m->strands.point(k, j);
        ASSERT_TRUE(finite(pt.x) && finite(pt.y));
      }
      for (const auto& l : m->strands.links(k, f0, 0.5))
        ASSERT_TRUE(finite(l.flow_depth) && finite(l.flow_rate) && finite(l.flow_phase) && finite(l.pitch_depth) &&
                    finite(l.wobble_rate) && finite(l.wobble_phase));
      ASSERT_TRUE(finite(m->voice.level_db(k, 3, 3.0 * f0)) && finite(m->voice.ring(f0)) &&
                  finite(m->voice.bloom_db(f0)));
    }
  }
}
