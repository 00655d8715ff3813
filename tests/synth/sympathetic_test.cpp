// Choosing the strings that ring along: merging a note's partials into drives, and the table's
// rings and excitations.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/stream/synth/sympathetic.hpp"
#include "tests/synth/synth_harness.hpp"

using namespace synth_test;
namespace sym = tessaline_core::sympathetic;

namespace {

// Raises f by c cents, 1200 to the octave. Three cents above 440 Hz is about 0.76 Hz.
double cents_up(double f, double c) { return f * std::exp2(c / 1200.0); }

TEST(Drives, PartialsWithin3CentsMergeByDecayAndTheLouderComponentLeads) {
  sym::RingScratch s;
  // Each row is frequency, amplitude, decay and phase, deliberately out of frequency order.
  s.inputs = {{cents_up(440.0, 1.0), 0.2, 2.0, 0.1},  // merges with the next two
              {440.0, 0.1, 2.0, 0.2},
              {cents_up(440.0, 2.0), 0.5, 4.0, 0.3},  // another decay: the second component, then the first
              {cents_up(440.0, 10.0), 0.3, 1.0, 0.0},  // a drive of its own
              {300.0, 0.3, 30.0, 0.0},                 // dies too fast to drive anything
              {200.0, 0.0, 1.0, 0.0}};                 // silent
  sym::drives(s);
  // The partials at 0, 1 and 2 cents form one drive and the one at 10 cents another; the 300 Hz
  // and 200 Hz rows are dropped.
  ASSERT_EQ(s.drives.size(), 2u);
  const sym::Drive& d = s.drives[0];
  // The merged drive takes the lowest frequency of its group, not that of its loudest partial,
  // which lies 2 cents higher.
  EXPECT_EQ(d.freq, 440.0);
  EXPECT_EQ(d.a.amp, 0.5);
  EXPECT_EQ(d.a.decay, 4.0);
  // Of the two partials with decay 2.0 the louder one stands, with its own phase: the amplitude is
  // 0.2, not the sum 0.3.
  EXPECT_EQ(d.b.amp, 0.2);
  EXPECT_EQ(d.b.decay, 2.0);
  EXPECT_EQ(d.b.phase, 0.1);
  // A drive with a single decay leaves its second component silent.
  EXPECT_EQ(s.drives[1].b.amp, 0.0);
}

// Builds the model and its string table once for the whole suite. The tests share them and keep
// their own scratch, so no test may change either object.
class Strings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = new tessaline_core::model::Model(preset("default").resolved(), kRate, 1);
    table_ = new sym::StringTable(*model_);
  }
  static void TearDownTestSuite() {
    // The table was built from the model, so it is deleted first.
    delete table_;
    delete model_;
  }
  static tessaline_core::model::Model* model_;
  static sym::StringTable* table_;
};
tessaline_core::model::Model* Strings::model_ = nullptr;
sym::StringTable* Strings::table_ = nullptr;

TEST_F(Strings, TheTableHoldsEveryKeysPartialsUpTo8kHzInFrequencyOrder) {
  const auto e = table_->entries();
  std::set<std::size_t> keys;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(e[i - 1].freq, e[i].freq);
    }
    EXPECT_LE(e[i].freq, 8000.0);
    EXPECT_GE(e[i].damper_rate, sym::kMinDamperRate);
    keys.insert(e[i].key);
  }
  // Keys are counted from 0, so 88 distinct values mean that each key has at least one partial at
  // or below 8 kHz.
  EXPECT_EQ(keys.size(), 88u);
}

TEST_F(Strings, ADriveRingsTheStringsWithin1point5HzButNotItsOwnKey) {
  // Key indices are MIDI note numbers less 21: note 60 is key 39.
  const double f = *model_->fundamental(39);  // C4
  sym::RingScratch s;
  s.drives = {{f, {0.1, 1.0, 0.0}, {}}};
  sym::WeightRule all{1.0, 1.0, 1.0, {}};
  // The first argument is the struck key, whose own strings are left out. 99 is beyond the last
  // key, 87, so here nothing is left out.
  table_->ring(99, all, 8000.0, s);
  std::set<std::size_t> rung;
  for (const auto& r : s.rings) {
    EXPECT_LT(std::fabs(r.freq - f), 1.5);
    rung.insert(r.key);
  }
  EXPECT_TRUE(rung.count(39)) << "the string itself";
  EXPECT_TRUE(rung.count(27)) << "C3's second partial";
  // The scratch is used again: each call must replace the earlier rings, or key 39 from the first
  // call would still be found.
  table_->ring(39, all, 8000.0, s);
  for (const auto& r : s.rings) EXPECT_NE(r.key, 39u);
  // A drive far from every string rings nothing.
  s.drives = {{f + 7.0, {0.1, 1.0, 0.0}, {}}};
  table_->ring(99, all, 8000.0, s);
  for (const auto& r : s.rings) EXPECT_LT(std::fabs(r.freq - (f + 7.0)), 1.5);
}

TEST_F(Strings, TopStringsRingWithoutDampersAndFreeOnesByTheirWeight) {
  double f = 0;  // the first partial of a top key's string
  for (const auto& e : table_->entries()) {
    // The entries rise in frequency, so the first match is the key's lowest partial; f == 0 marks
    // that none has been found yet.
    if (e.key == 75 && f == 0) f = e.freq;
  }
  sym::RingScratch s;
  s.drives = {{f, {0.1, 1.0, 0.0}, {}}};
  table_->ring(99, sym::WeightRule{0.24, 0.0, 0.0, {}}, 8000.0, s);
  ASSERT_FALSE(s.rings.empty());
  for (const auto& r : s.rings) {
    EXPECT_GE(r.key, sym::kFirstUndamped);
    EXPECT_EQ(r.damper_rate, 0.0);
  }
  // The pedal up and no key held: a damped string gets nothing.
  s.drives = {{*model_->fundamental(39), {0.1, 1.0, 0.0}, {}}};
  sym::WeightRule up{0.0, 0.0, 0.0, {}};
  // Even with every key marked free the three zero weights must win, so no ring may come out.
  up.free.fill(true);
  table_->ring(99, up, 8000.0, s);
  EXPECT_TRUE(s.rings.empty());
}

TEST_F(Strings, ExcitingManyStringsKeepsThe80LoudestPairs) {
  std::vector<std::array<double, 2>> partials;
  for (const auto& e : table_->entries()) {
    // One partial on each entry of the damped strings, quieter as the frequency rises, offers far
    // more candidates than the 80 pairs kept.
    if (e.key < sym::kFirstUndamped) partials.push_back({e.freq, 1.0 / (1.0 + e.freq)});
  }
  const sym::Excited x = table_->excite(99, partials, 1.0, 1.0);
  ASSERT_EQ(x.low.size(), 160u);
  for (std::size_t i = 0; i < x.low.size(); i += 2) {
    // Each pair is a component and its negative with the decay kGrowRate: amplitudes such as 0.1
    // and -0.1 sum to zero at the start and part as the two decay at different rates.
    EXPECT_EQ(x.low[i + 1].amp, -x.low[i].amp);
    EXPECT_EQ(x.low[i + 1].decay, sym::kGrowRate);
  }
  // No wash without its gains.
  const sym::Excited w = table_->wash(99, partials, 0.0, 0.0, 1);
  EXPECT_TRUE(w.low.empty() && w.high.empty());
}

}  // namespace
