/*
 * Checks the rules a model applies to a key, one at a time: pitch and stretch, inharmonicity,
 * decay, damping, hammer brightness and the phases of unison strings. Expected values are closed
 * formulas, fixed numbers or ratios between two knob settings. Keys count from 0, with key 48 at
 * the 440 Hz reference and key 87 the last. Per-key queries return an optional, which the tests
 * dereference directly for keys inside that range and expect to be empty outside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model_fixture.hpp"
#include "tessaline-core/model/pitch.hpp"

using namespace model_test;

namespace {
// The result is signed: 880 against 440 gives 1200, and a frequency below the reference gives a
// negative value.
double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }
double equal_tempered(std::size_t key) { return 440.0 * std::pow(2.0, (static_cast<double>(key) - 48.0) / 12.0); }
}  // namespace

TEST(ModelPitch, WithoutStretchEveryKeyIsEqualTempered) {
  const auto m = build(with({{"stretch", 0}, {"tuning", 440}}));
  // The reference key must match exactly, while the other keys are allowed rounding error from the
  // power function.
  EXPECT_EQ(*m->fundamental(48), 440.0);
  for (std::size_t k = 0; k < tm::kKeys; ++k) EXPECT_NEAR(cents(*m->fundamental(k), equal_tempered(k)), 0.0, 1e-9);
  const auto baroque = build(with({{"stretch", 0}, {"tuning", 415}}));
  // Key 60 is an octave above key 48, so the 415 Hz reference doubles to 830.
  EXPECT_NEAR(*baroque->fundamental(60), 830.0, 1e-9);
}

// With the table off, the stretch follows a formula scaled by the knob. At 1.5 the lowest key goes
// 29.1 cents flat and the highest, 39 keys above the reference, about 33.5 cents sharp; key 48
// does not move.
TEST(ModelPitch, StretchRuleWidensTheEnds) {
  const auto m = build(with({{"tuning_model", 0}, {"stretch", 1.5}}));
  EXPECT_NEAR(cents(*m->fundamental(0), equal_tempered(0)), -19.4 * 1.5, 1e-9);
  EXPECT_NEAR(cents(*m->fundamental(87), equal_tempered(87)), std::pow(39.0 / 48.0, 2.26) * 35.7 * 1.5, 1e-9);
  EXPECT_NEAR(cents(*m->fundamental(48), 440.0), 0.0, 1e-12);
}

TEST(ModelPitch, TuningTableStretchesOctavesSoThatPartialsMeet) {
  const auto t = tm::tuning_table(1.0);
  ASSERT_EQ(t.size(), 88u);
  // The table holds cents relative to equal temperament and is anchored at key 48, so this entry
  // is exactly 0.
  EXPECT_EQ(t[48], 0.0);
  EXPECT_NEAR(t[0], -15.0, 3.0);
  EXPECT_NEAR(t[87], 25.0, 4.0);
  // Every octave is wider than pure (the switches between partial pairs leave small kinks).
  for (std::size_t k = 12; k < 88; ++k) EXPECT_GT(t[k], t[k - 12]) << "key " << k;
  // Across the middle octaves the 3rd partial of a key sits close to the 6th of the key an
  // octave down (the table widens each octave by about a cent; smoothing moves it a little).
  for (std::size_t k = 40; k <= 50; ++k) {
    // Gives partial n of a key in Hz: the equal-tempered pitch, shifted by the table's cents, then
    // sharpened by string stiffness. For keys 48 and 36 the unstretched values agree, 3 * 440 = 6
    // * 220 = 1320, so what remains is the stretch alone.
    const auto part = [&](std::size_t key, double n) {
      return n * equal_tempered(key) * std::exp2(t[key] / 1200.0) * std::sqrt(1.0 + tm::inharmonicity(key, 1.0) * n * n);
    };
    // The accepted range is 0 to 2 cents, with the upper key's partial on the sharp side.
    EXPECT_NEAR(cents(part(k, 3), part(k - 12, 6)), 1.0, 1.0) << "key " << k;
  }
}

TEST(ModelPitch, InharmonicityGrowsTowardTheTreble) {
  for (double size : {0.0, 0.5, 1.0, 1.5}) {
    const auto m = build(with({{"size", size}}));
    // The rise is only required from key 24 upward; nothing is asserted about the order of the
    // keys below.
    for (std::size_t k = 25; k < tm::kKeys; ++k)
      EXPECT_GT(*m->inharmonicity_of(k), *m->inharmonicity_of(k - 1)) << "size " << size << " key " << k;
  }
  const auto grand = build(Params{});
  EXPECT_NEAR(*grand->inharmonicity_of(36), 2.42e-4, 0.01e-4);
  // In the partial formula of the octave test, this value puts partial 10 at sqrt(1 + 0.0673),
  // about 1.033 times its harmonic place, or some 56 cents sharp.
  EXPECT_NEAR(*grand->inharmonicity_of(48), 6.73e-4, 0.01e-4);
  // A small piano's bass strings are stiffer, a concert grand's cleaner.
  const auto small = build(with({{"size", 0}}));
  const auto large = build(with({{"size", 1.5}}));
  EXPECT_NEAR(*small->inharmonicity_of(10) / *grand->inharmonicity_of(10), 2.4, 1e-9);
  EXPECT_LT(*large->inharmonicity_of(10), *grand->inharmonicity_of(10));
}

TEST(ModelPitch, KeysOutsideThePianoHaveNoAnswer) {
  const auto m = build(Params{});
  // The cases are the first index past the end, one far beyond it, and the largest size_t, which a
  // range check that adds 1 to the key would wrap round to 0.
  for (std::size_t key : {std::size_t{88}, std::size_t{200}, static_cast<std::size_t>(-1)}) {
    EXPECT_FALSE(m->fundamental(key));
    EXPECT_FALSE(m->inharmonicity_of(key));
    EXPECT_FALSE(m->sustain_rates(key, 440.0));
    EXPECT_FALSE(m->hammer(key, 0.5, false));
    EXPECT_FALSE(m->rule_energy(key, tm::Hammer{1000, 2, 0}));
    EXPECT_FALSE(tm::damper_strength(m->params.values, key));
    EXPECT_FALSE(m->strands.point(key, 0));
    EXPECT_FALSE(m->strands.onsets(key, 440.0));
  }
  // Notes 21 to 108 map to keys 0 to 87 by subtracting 21, and both neighbours of that range give
  // nullopt instead of a wrapped or clamped key.
  EXPECT_EQ(tm::key_of_note(20), std::nullopt);
  EXPECT_EQ(tm::key_of_note(21), 0u);
  EXPECT_EQ(tm::key_of_note(108), 87u);
  EXPECT_EQ(tm::key_of_note(109), std::nullopt);
}

TEST(ModelSustain, DecayRatesFollowTheKnobs) {
  const auto m = build(with({{"sustain", 0.45}}));
  const auto longer = build(with({{"sustain", 0.9}}));
  for (std::size_t k : {0u, 30u, 60u, 87u}) {
    const auto r = *m->sustain_rates(k, 200.0);
    EXPECT_GT(r.rate, 0.0);
    EXPECT_GT(r.damper_rate, r.rate);  // the damper stops a string far faster than it rings out
    // Decay rate goes inversely with the sustain knob: doubling it from 0.45 to 0.9 halves the
    // rate, within 1 percent.
    EXPECT_NEAR(longer->sustain_rates(k, 200.0)->rate, 0.5 * r.rate, 0.01 * r.rate) << k;
    // Higher partials die faster.
    EXPECT_GT(m->sustain_rates(k, 4000.0)->rate, r.rate);
  }
  // The treble rings shorter than the tenor.
  EXPECT_GT(m->sustain_rates(80, 200.0)->rate, m->sustain_rates(40, 200.0)->rate);
  // A full damper takes a low partial down 60 dB in about 0.9 s.
  EXPECT_NEAR(20.0 * std::log10(std::exp(-build(with({{"damper", 1}}))->sustain_rates(10, 1.0)->damper_rate * 0.9)),
              -60.0, 0.1);
  // The damper's rate is reported apart from the string's own decay, so with the knob at 0 it is
  // exactly 0.
  EXPECT_EQ(build(with({{"damper", 0}}))->sustain_rates(10, 300.0)->damper_rate, 0.0);
  // Without a ceiling the high-frequency loss keeps growing with the square of the frequency.
  const auto open = build(with({{"hf_ceiling", 0}, {"sustain", 2.5}}));
  // The rate at 0 Hz is the loss that does not depend on frequency. It has to be subtracted first,
  // or the ratio of the rest would fall short of (8000 / 4000)^2 = 4.
  const double base = open->sustain_rates(40, 0.0)->rate;
  const double at4k = open->sustain_rates(40, 4000.0)->rate - base;
  const double at8k = open->sustain_rates(40, 8000.0)->rate - base;
  EXPECT_NEAR(at8k / at4k, 4.0, 1e-9);
  const auto capped = build(with({{"hf_ceiling", 2000}, {"sustain", 2.5}}));
  // Both probes lie above the 2000 Hz ceiling, so the loss has levelled off and the ratio stays
  // near 1.
  const double c4 = capped->sustain_rates(40, 4000.0)->rate, c8 = capped->sustain_rates(40, 8000.0)->rate;
  EXPECT_LT(c8 / c4, 1.2);
}

TEST(ModelDamper, StrengthByKnobsAndKey) {
  struct Case { double damper; double scale; double top; std::size_t key; double expected; };
  // Scale 1 squares the knob, 0.5 to 0.25, and scale 0 leaves it as it is. With top_dampers at 0,
  // key 67 is the last with a damper and key 68 the first without.
  const Case cases[] = {{0.5, 1, 1, 30, 0.25}, {0.5, 0, 1, 30, 0.5}, {0.8, 0, 0, 67, 0.8},
                        {0.8, 0, 0, 68, 0.0},  {0.8, 0, 1, 68, 0.8}, {0.8, 1, 0, 87, 0.0}};
  for (const auto& c : cases) {
    const auto p = with({{"damper", c.damper}, {"damper_scale", c.scale}, {"top_dampers", c.top}});
    EXPECT_DOUBLE_EQ(*tm::damper_strength(p.values, c.key), c.expected) << c.damper << " " << c.scale << " " << c.top
                                                                          << " key " << c.key;
  }
  // A record cut short reads its missing knobs as their defaults (full, squared damper).
  EXPECT_EQ(*tm::damper_strength({}, 10), 1.0);
}

TEST(ModelCharacterShare, ShareFollowsTheStrength) {
  struct Case { double seed; double character; std::uint64_t want_seed; double share; };
  // Seed 0 gives no share whatever the character. The share is not proportional to the knob: 30
  // gives 0.4, while 50 already gives 1, as does 100. A fractional seed is cut, not rounded, so
  // 3.9 counts as 3.
  const Case cases[] = {{0, 80, 0, 0.0}, {12, 0, 12, 0.0}, {12, 30, 12, 0.4}, {12, 100, 12, 1.0}, {3.9, 50, 3, 1.0}};
  for (const auto& c : cases) {
    const auto [s, share] = tm::character_share(with({{"seed", c.seed}, {"character", c.character}}));
    EXPECT_EQ(s, c.want_seed);
    EXPECT_NEAR(share, c.share, 1e-12) << c.seed << " " << c.character;
  }
}

TEST(ModelHammer, HarderBlowsAndHarderFeltsBrighten) {
  const auto m = build(Params{});
  for (std::size_t k : {0u, 40u, 87u}) {
    const auto soft = *m->hammer(k, 0.2, false);
    const auto loud = *m->hammer(k, 1.0, false);
    EXPECT_GT(loud.cutoff, soft.cutoff) << k;
    EXPECT_LT(loud.rolloff, soft.rolloff) << k;
    EXPECT_GT(m->hammer_of(k, 0.5, false, 1.0)->cutoff, m->hammer_of(k, 0.5, false, 0.0)->cutoff);
    // The soft pedal darkens: lower cutoff, steeper roll-off.
    const auto pedal = *m->hammer(k, 1.0, true);
    // The cutoff may stay equal under the pedal, but the roll-off must become strictly steeper.
    EXPECT_LE(pedal.cutoff, loud.cutoff);
    EXPECT_GT(pedal.rolloff, loud.rolloff);
    // The hammer record carries its key, and the excitation call below passes no key besides it.
    EXPECT_EQ(loud.key, k);
  }
  // Partials above the cutoff fall away; the strike point's notch silences its partial.
  const auto h = *m->hammer(40, 0.75, false);
  const double f0 = *m->fundamental(40);
  EXPECT_GT(m->excitation(2, 2 * f0, h), 10 * m->excitation(30, 30 * f0, h));
}

TEST(ModelHammer, RuleEnergyIsFiniteAndPositiveEverywhere) {
  const auto m = build(Params{});
  // A second model combines the softest felt with full una corda and full velocity brightness, to
  // try the rule where little energy is left.
  const auto soft_felt = build(with({{"hardness", 0}, {"una_corda", 1}, {"velocity_brightness", 1}}));
  for (const auto* model : {m.get(), soft_felt.get()})
    for (std::size_t k = 0; k < tm::kKeys; ++k)
      for (double v : {0.0, 0.01, 0.25, 0.5, 0.75, 1.0})
        for (bool soft : {false, true}) {
          // Key gain divides by the square root of this energy, so a zero would make a gain
          // infinite.
          const double e = *model->rule_energy(k, *model->hammer(k, v, soft));
          EXPECT_TRUE(std::isfinite(e) && e > 0.0) << "key " << k << " velocity " << v << " soft " << soft;
        }
}

TEST(ModelUnison, ShareOfTheStretchAtWhichCoherenceFalls) {
  EXPECT_EQ(tm::unison_share(1, 2, 1, 1, 0.5), 0.0);
  EXPECT_EQ(tm::unison_share(1, 2, 3, 1, 1.0), 0.0);
  // cos(pi * t) reaches 0 at t = 0.5. The extra 2^-17 is the search's resolution: the result is
  // the middle of an interval 2^-16 wide that starts at the crossing.
  EXPECT_EQ(tm::unison_share(std::numbers::pi, 0, 2, 0, 0.0), 0.5 + std::exp2(-17));
  EXPECT_EQ(tm::unison_share(0.1, 0.2, 3, 1, 0.0), 1.0 - std::exp2(-17));  // never falls that far
  // Three strings: the share lands where the coherence crosses q.
  const double a = 2.0, b = 3.0, w = 0.5, q = 0.3;
  const double t = tm::unison_share(a, b, 3, w, q);
  // Recomputes the weighted coherence at the returned share. At share 0 it equals (2 + w) / (2 +
  // w) = 1, so the search starts above any q below 1.
  const double c = (std::cos(a * t) + std::cos(b * t) + w * std::cos((b - a) * t)) / (2 + w);
  EXPECT_NEAR(c, q, 1e-4);
}

TEST(ModelUnison, StartPhasesSolveTheThreeStringBalance) {
  const auto two = tm::unison_start(2, 0.3);
  EXPECT_EQ(two, (std::array<double, 3>{0.0, std::numbers::pi / 2, 0.0}));
  EXPECT_EQ(tm::unison_start(1, 0.3), (std::array<double, 3>{0, 0, 0}));
  const auto full = tm::unison_start(3, 1.0);
  // This is -120 degrees. The balance checked below then holds by hand: the cosines give -0.5 + 1
  // - 0.5 = 0, and the sines cancel as well.
  EXPECT_NEAR(full[1], -2.0943951023931953, 1e-12);
  EXPECT_NEAR(full[2], 0.0, 1e-12);
  for (double c : {0.05, 0.2, 0.5, 0.8}) {
    const auto s = tm::unison_start(3, c);
    EXPECT_EQ(s[0], 0.0);
    // The first phase is fixed at 0, leaving two unknowns for the two equations.
    const double a = s[1], b = s[2];
    EXPECT_NEAR(std::sin(a) + 2 * std::sin(b) + c * std::sin(b - a), 0.0, 1e-9) << c;
    EXPECT_NEAR(std::cos(a) + std::cos(b) + c * std::cos(b - a), 0.0, 1e-9) << c;
  }
  const auto half = tm::unison_start(3, 0.5);
  // The divisor is pi / 180, which turns radians into degrees.
  EXPECT_NEAR(half[1] / 0.017453292519943295, -125.898, 1e-3);
  EXPECT_NEAR(half[2] / 0.017453292519943295, 14.152, 1e-3);
  // An argument of 0 gets the answer for 0.05, which is why the balance is only checked from 0.05
  // up.
  EXPECT_EQ(tm::unison_start(3, 0.0), tm::unison_start(3, 0.05));
}
