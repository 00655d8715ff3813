// The built-in tables: every one present with the shape it is known by, the values our data is
// anchored to, the relations between the paired texts, and lookups over every key and velocity
// that stay finite and inside the measured range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "tessaline-core/model/ping.hpp"
#include "tessaline-core/model/regulate.hpp"
#include "tessaline-core/model/residual.hpp"
#include "tessaline-core/model/ring.hpp"
#include "tessaline-core/model/tonematch.hpp"
#include "tessaline-core/model/touch.hpp"
#include "tessaline-core/model/voicing.hpp"

namespace {

using tessaline_core::ping::Ping;
using tessaline_core::regulate::Regulation;
using tessaline_core::residual::Residual;
using tessaline_core::ring::RingTable;
using tessaline_core::ring::RingTone;
using tessaline_core::tonematch::ToneMatch;
using tessaline_core::voicing::Decay;
using tessaline_core::voicing::Touch;
using tessaline_core::voicing::Voicing;

// The 27 measured keys, three apart except for the wider gaps 27 to 33 and 45 to 51. The order
// matters: the tests compare this list element by element with the stored order of the tables.
const std::vector<int> kC5Keys{21, 24, 27, 33, 36, 39, 42, 45, 51, 54, 57, 60, 63, 66,
                               69, 72, 75, 78, 81, 84, 87, 90, 93, 96, 99, 102, 105};

// Keeps the stored order, so comparing the result checks the order of the notes as well as which
// keys are there.
std::vector<int> keys_of(const Voicing& v) {
  std::vector<int> out;
  for (const auto& [k, n] : v.notes) out.push_back(k);
  return out;
}

// The reference points into v and lives as long as the table does. An absent key throws, which
// fails the test that asked for it.
const tessaline_core::voicing::NoteData& note(const Voicing& v, int key) {
  for (const auto& [k, n] : v.notes)
    if (k == key) return n;
  throw std::out_of_range("no such key");
}

// The later tests dereference these pointers without a check, so this is where a missing table
// shows up as an ordinary failure.
TEST(BuiltInTables, EveryTableIsPresent) {
  for (const Voicing* v : {Voicing::c5(), Voicing::c5_top(), Voicing::c5_top_b(), Voicing::every_key(),
                           Voicing::c5_clean(), Voicing::c5_evened(), Voicing::c5_clean_evened(), Voicing::c5_top_clean(),
                           Voicing::c5_top_evened(), Voicing::c5_top_clean_evened(), Voicing::c5_top_b_evened()})
    EXPECT_NE(v, nullptr);
  EXPECT_NE(Touch::table(), nullptr);
  for (const Regulation* r : {Regulation::strike(), Regulation::strike_evened(), Regulation::built_in(), Regulation::top_level()})
    EXPECT_NE(r, nullptr);
  EXPECT_NE(ToneMatch::c5(), nullptr);
  EXPECT_NE(ToneMatch::even(), nullptr);
  EXPECT_NE(RingTable::grands(), nullptr);
  EXPECT_NE(RingTable::grands_b(), nullptr);
  EXPECT_NE(RingTone::table(), nullptr);
  EXPECT_NE(Ping::c5(), nullptr);
  EXPECT_NE(Residual::c5(), nullptr);
}

TEST(BuiltInTables, VoicingShapes) {
  const Voicing& c5 = *Voicing::c5();
  EXPECT_EQ(c5.velocities, (std::vector<double>{35, 61, 91, 124}));
  EXPECT_EQ(keys_of(c5), kC5Keys);
  // The start values lie outside the expected counts (the largest in this test is 343), so the
  // first note replaces both.
  std::size_t fewest = 1000, most = 0;
  for (const auto& [k, n] : c5.notes) {
    fewest = std::min(fewest, n.freq.size());
    most = std::max(most, n.freq.size());
    // One row of levels and one of decays for each of the four velocities.
    EXPECT_EQ(n.amp_db.size(), 4u);
    EXPECT_EQ(n.decay.size(), 4u);
    EXPECT_TRUE(std::is_sorted(n.freq.begin(), n.freq.end())) << int(k);
  }
  EXPECT_EQ(fewest, 3u);
  EXPECT_EQ(most, 122u);

  const Voicing& top = *Voicing::c5_top();
  EXPECT_EQ(keys_of(top), kC5Keys);
  std::size_t top_fewest = 1000, top_most = 0;
  // The nine keys from 81 to 105 are the ones that must come from the top text; the keys under
  // them stay those of the base table.
  for (int key = 81; key <= 105; key += 3) {
    EXPECT_NE(note(top, key), note(c5, key)) << key;  // from the top text
    top_fewest = std::min(top_fewest, note(top, key).freq.size());
    top_most = std::max(top_most, note(top, key).freq.size());
  }
  EXPECT_EQ(top_fewest, 3u);
  EXPECT_EQ(top_most, 10u);
  // Samples of the shared part: the lowest key, the middle, and 78, the last one before the top
  // text takes over.
  for (int key : {21, 60, 78}) EXPECT_EQ(note(top, key), note(c5, key));

  const Voicing& every = *Voicing::every_key();
  std::vector<int> all(60);
  // Keys 21 to 80 without a gap. The lookup test further down relies on this when it finds key k
  // at notes[k - 21].
  for (int i = 0; i < 60; ++i) all[i] = 21 + i;
  EXPECT_EQ(keys_of(every), all);
  std::size_t every_fewest = 1000, every_most = 0;
  for (const auto& [k, n] : every.notes) {
    every_fewest = std::min(every_fewest, n.freq.size());
    every_most = std::max(every_most, n.freq.size());
    EXPECT_EQ(n.amp_db.size(), 4u);
  }
  EXPECT_EQ(every_fewest, 13u);
  EXPECT_EQ(every_most, 343u);
}

TEST(BuiltInTables, MiddleCAndTheUnmeasuredLevelsAreOurAnchors) {
  const auto& c = note(*Voicing::c5(), 60);
  // Asserted before the first three partials are read by position.
  ASSERT_EQ(c.freq.size(), 31u);
  EXPECT_EQ(std::vector<double>(c.freq.begin(), c.freq.begin() + 3), (std::vector<double>{261.11, 522.31, 784.42}));
  // Levels are indexed by layer, then by partial minus one, so [3][0] is the first partial at
  // velocity 124. Exact comparison works because the literal and the table text parse to the same
  // double.
  EXPECT_EQ(c.amp_db[3][0], -5.55);
  EXPECT_EQ(c.amp_db[3][1], -1.19);
  EXPECT_EQ(c.amp_db[3][2], -19.6);
  // The fields are sigma_after, prompt_ratio and after_db, in that order.
  EXPECT_EQ(c.decay[3][0], (Decay{0.127, 27.62, -28.51}));
  EXPECT_EQ(c.decay[3][1], (Decay{0.5232, 6.373, -19.07}));
  EXPECT_EQ(c.decay[3][2], (Decay{0.692, 7.551, -11.39}));

  // Counts levels under -300 dB. An entry can be empty, so `a &&` comes before the dereference;
  // the bool then adds 0 or 1.
  const auto below = [](const Voicing& v) {
    std::size_t n = 0;
    for (const auto& [k, note] : v.notes)
      for (const auto& layer : note.amp_db)
        for (const auto& a : layer) n += a && *a < -300.0;
    return n;
  };
  // The base table keeps its 116 placeholder levels and the clean one has none. The count also
  // shows that the loop below really has entries to check.
  EXPECT_EQ(below(*Voicing::c5()), 116u);
  EXPECT_EQ(below(*Voicing::c5_clean()), 0u);
  for (const auto& [k, n] : Voicing::c5()->notes)
    for (const auto& layer : n.amp_db)
      for (const auto& a : layer)
        if (a && *a < -300.0) {
          // These levels all sit within 1 dB of -355, so the cut at -300 has a wide margin on
          // their side.
          EXPECT_NEAR(*a, -355.0, 1.0);
        }
}

TEST(BuiltInTables, PairedTextsDifferOnlyWhereTheyShould) {
  const Voicing& top = *Voicing::c5_top();
  const Voicing& top_b = *Voicing::c5_top_b();
  // With equal key lists, index i means the same key in both tables and stays in range for both.
  ASSERT_EQ(keys_of(top), keys_of(top_b));
  bool levels_differ = false;
  for (std::size_t i = 0; i < top.notes.size(); ++i) {
    EXPECT_EQ(top.notes[i].second.freq, top_b.notes[i].second.freq);
    EXPECT_EQ(top.notes[i].second.decay, top_b.notes[i].second.decay);
    // One note with different levels is enough. Requiring a difference on each note would claim
    // more than the test needs.
    levels_differ = levels_differ || top.notes[i].second.amp_db != top_b.notes[i].second.amp_db;
  }
  EXPECT_TRUE(levels_differ);

  const RingTable& a = *RingTable::grands();
  const RingTable& b = *RingTable::grands_b();
  // The ring tables follow the same pattern: velocities and late slopes are shared, and just the
  // `after` levels differ.
  EXPECT_EQ(a.velocities, b.velocities);
  EXPECT_EQ(a.late, b.late);
  EXPECT_NE(a.after, b.after);
}

TEST(BuiltInTables, RegulationToneMatchRingPingAndResidualShapes) {
  const Touch& touch = *Touch::table();
  EXPECT_EQ(touch.velocities, (std::vector<double>{5, 10, 20, 28}));
  // 35 is also the softest voicing layer. The touch correction reaches zero there, so the two
  // tables meet without a step.
  EXPECT_EQ(touch.top, 35.0);
  for (const auto& key : touch.db) {
    ASSERT_EQ(key.size(), 4u);
    // One correction for each of the first 40 partials.
    for (const auto& layer : key) EXPECT_EQ(layer.size(), 40u);
  }

  const Regulation& strike = *Regulation::strike();
  EXPECT_EQ(strike.velocities, (std::vector<double>{35, 50, 62, 74, 86, 98, 112}));
  // Rows start at key 21, so key 60 is row 39.
  EXPECT_EQ(strike.db[60 - 21], (std::vector<double>{0.85, 0.75, 1.33, 1.81, 1.75, 0.92, 1.0}));
  double lo = 1e9, hi = -1e9;
  for (const auto& row : strike.db)
    for (double v : row) lo = std::min(lo, v), hi = std::max(hi, v);
  // The extremes are compared exactly because they are stored values, not interpolated ones.
  EXPECT_EQ(lo, -5.8);
  EXPECT_EQ(hi, 24.0);
  EXPECT_EQ(Regulation::built_in()->velocities, (std::vector<double>{20, 35, 50, 62, 74, 86, 98, 110, 124}));
  const Regulation& top = *Regulation::top_level();
  EXPECT_EQ(top.velocities, (std::vector<double>{35, 62, 86, 112}));
  // Below key 79 the top-level table corrects nothing: four zeros, one for each velocity. Key 100
  // then shows that the table isn't zero throughout.
  for (int key = 21; key < 79; ++key) EXPECT_EQ(top.db[key - 21], std::vector<double>(4, 0.0)) << key;
  EXPECT_NE(top.db[100 - 21], std::vector<double>(4, 0.0));

  const std::vector<double> ratios{1, 2, 3, 4, 5.5, 8, 11.5, 16.5, 23.5, 33, 46.5, 66, 94, 135};
  const ToneMatch& c5 = *ToneMatch::c5();
  // The table stores its keys as doubles, so the integer list is converted before the comparison.
  EXPECT_EQ(c5.keys, std::vector<double>(kC5Keys.begin(), kC5Keys.end()));
  EXPECT_EQ(c5.velocities, (std::vector<double>{35, 61, 91, 124}));
  EXPECT_EQ(c5.ratios, ratios);
  EXPECT_EQ(c5.level.size(), kC5Keys.size());
  const ToneMatch& even = *ToneMatch::even();
  // Unlike the c5 table, this one has a row for each of the 88 keys, 21 to 108.
  ASSERT_EQ(even.keys.size(), 88u);
  EXPECT_EQ(even.keys.front(), 21.0);
  EXPECT_EQ(even.keys.back(), 108.0);
  EXPECT_EQ(even.velocities, c5.velocities);
  EXPECT_EQ(even.ratios, ratios);

  const RingTable& ring = *RingTable::grands();
  EXPECT_EQ(ring.velocities, (std::vector<double>{50, 91}));
  ASSERT_EQ(ring.after.size(), 88u);
  EXPECT_EQ(ring.after.front(), (std::vector<double>{10, 10}));
  EXPECT_EQ(ring.after.back(), (std::vector<double>{0, 0}));
  std::size_t nulls = 0;
  // Slopes are negative, so the slowest decay is the largest value and the fastest the smallest.
  // Each start value lies on the far side, so the first slope replaces both.
  double slow = -1e9, fast = 1e9;
  for (const auto& key : ring.late) {
    ASSERT_EQ(key.size(), 2u);
    for (const auto& layer : key) {
      ASSERT_EQ(layer.size(), 12u);
      for (const auto& s : layer) {
        if (!s) ++nulls;
        else slow = std::max(slow, *s), fast = std::min(fast, *s);
      }
    }
  }
  // Of 88 * 2 * 12 = 2112 entries, 464 are empty and 1648 hold a slope.
  EXPECT_EQ(nulls, 464u);
  EXPECT_EQ(fast, -64.618);
  EXPECT_EQ(slow, -0.341);
  for (const auto& row : RingTone::table()->partials) {
    ASSERT_EQ(row.size(), 12u);
    for (double v : row) EXPECT_LE(v, 0.0);
  }

  const Ping& ping = *Ping::c5();
  std::vector<int> ping_keys;
  for (const auto& [k, layers] : ping.notes) ping_keys.push_back(k);
  // The 19 measured keys from 33 to 90: the list at the top without its lowest three and highest
  // five.
  EXPECT_EQ(ping_keys, (std::vector<int>{33, 36, 39, 42, 45, 51, 54, 57, 60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90}));
  EXPECT_EQ(ping.velocities, (std::vector<double>{35, 61, 91, 124}));
  EXPECT_EQ(ping.bands.size(), 5u);

  const Residual& res = *Residual::c5();
  // 25 edges bound 24 bands, which is why each layer below has 24 entries.
  ASSERT_EQ(res.band_edges_hz.size(), 25u);
  EXPECT_EQ(res.band_edges_hz.front(), 40.0);
  EXPECT_EQ(res.band_edges_hz.back(), 20000.0);
  EXPECT_TRUE(std::is_sorted(res.band_edges_hz.begin(), res.band_edges_hz.end()));
  EXPECT_EQ(res.velocities, (std::vector<double>{29, 40, 50, 61, 75, 91, 107, 124}));
  // Asserted because the loop indexes the notes by position in kC5Keys.
  ASSERT_EQ(res.notes.size(), kC5Keys.size());
  for (std::size_t i = 0; i < kC5Keys.size(); ++i) {
    EXPECT_EQ(res.notes[i].first, kC5Keys[i]);
    ASSERT_EQ(res.notes[i].second.size(), 8u);
    for (const auto& layer : res.notes[i].second) EXPECT_EQ(layer.size(), 24u);
  }
}

TEST(BuiltInTables, EvenedLeavesKeysUpTo80Alone) {
  const Voicing& c5 = *Voicing::c5();
  const Voicing& evened = *Voicing::c5_evened();
  for (std::size_t i = 0; i < c5.notes.size(); ++i) {
    // The measured keys on either side of the limit are 78 and 81. Up to 78 the whole note must
    // match; from 81 on just the levels are compared, which leaves room for evened decays.
    if (c5.notes[i].first <= 80) EXPECT_EQ(c5.notes[i], evened.notes[i]) << int(c5.notes[i].first);
    else EXPECT_EQ(c5.notes[i].second.amp_db, evened.notes[i].second.amp_db);
  }
}

// The rate and the ratio must be positive as well as finite, because the lookups mix them
// geometrically and a zero has no logarithm. An ASSERT in here leaves this helper, not the test
// that called it.
void expect_usable(double amp_db, const tessaline_core::voicing::Measured& m) {
  ASSERT_TRUE(std::isfinite(amp_db) && std::isfinite(m.sigma_after) && std::isfinite(m.prompt_ratio) &&
              std::isfinite(m.after_db));
  ASSERT_GT(m.sigma_after, 0.0);
  ASSERT_GT(m.prompt_ratio, 0.0);
}

// Every note and velocity: finite results, and results between the measured values around them.
TEST(BuiltInLookups, FiniteOverEveryNoteAndVelocityAndInsideTheMeasuredRange) {
  const Voicing& c5 = *Voicing::c5_clean();
  const ToneMatch& even = *ToneMatch::even();
  std::vector<double> velocities;
  for (int v = 0; v <= 127; ++v) velocities.push_back(v);
  // Beyond the whole MIDI velocities: a hair to each side of the layer at 35, fractions, and
  // values outside 0 to 127 that the lookups have to hold at their ends.
  velocities.insert(velocities.end(), {34.999999, 35.000001, 0.5, 127.5, 200.0, -5.0});
  for (int k = 21; k <= 108; ++k) {
    const auto note = static_cast<std::uint8_t>(k);
    for (double x : velocities) {
      for (const Regulation* r : {Regulation::strike(), Regulation::strike_evened(), Regulation::built_in(),
                                  Regulation::top_level()})
        ASSERT_TRUE(std::isfinite(Regulation::db_at(*r, note, x)));
      ASSERT_TRUE(std::isfinite(ToneMatch::level_at(*ToneMatch::c5(), note, x)));
      const auto curve = ToneMatch::curve(even, note, x);
      // The stored ratios run from 1 to 135, so 0.5 and 500 try both ends, 1.0 a stored point, and
      // 1.7 and 10 the gaps between.
      for (double rho : {0.5, 1.0, 1.7, 10.0, 500.0}) ASSERT_TRUE(std::isfinite(ToneMatch::at(even, curve, rho)));
      ASSERT_TRUE(std::isfinite(RingTable::after_db(*RingTable::grands(), note, x)));
      // The table holds 12 partials, so 13 asks for one past the end. An empty result is accepted;
      // a value has to be finite and positive.
      for (std::size_t n = 1; n <= 13; ++n) {
        const auto s = RingTable::sigma(*RingTable::grands_b(), note, x, n);
        if (s) {
          ASSERT_TRUE(std::isfinite(*s) && *s > 0.0);
        }
      }
      for (const auto& band : Ping::at(*Ping::c5(), note, x))
        ASSERT_TRUE(std::isfinite(band.power) && std::isfinite(band.time) && band.time > 0.0);
      for (std::size_t n = 1; n <= 40; n += 6) ASSERT_TRUE(std::isfinite(Touch::db_at(*Touch::table(), note, x, n)));
      // The voicing lookups allocate per call: every other velocity keeps them cheap.
      if (std::fmod(x, 2.0) == 1.0) continue;
      // What gets this far: the even velocities, the fractional ones, and -5, whose remainder is
      // -1 and not 1.
      for (std::size_t n = 1; n <= 40; n += 6) {
        // The equal-tempered frequency of the key times the partial number, with key 21 at 27.5
        // Hz. Key 60 gives 27.5 * 2^(39/12), about 261.6 Hz, for its first partial.
        const double f = 27.5 * std::pow(2.0, (k - 21) / 12.0) * static_cast<double>(n);
        for (const Voicing* table : {&c5, Voicing::c5_top_b_evened()}) {
          // A partial that the table lacks gives no result, and that is allowed here.
          if (const auto m = Voicing::partial(*table, note, x, n, f)) expect_usable(m->amp_db, *m);
        }
        // The every-key table ends at key 80, so a higher k would index past its notes.
        if (k <= 80) {
          const auto& data = Voicing::every_key()->notes[static_cast<std::size_t>(k - 21)].second;
          // Level and decay are looked up on this one note directly, with no mixing between keys.
          const auto a = Voicing::amp(data.amp_db, Voicing::every_key()->velocities, x, n);
          const auto d = Voicing::decay_at(data, Voicing::every_key()->velocities, x, f);
          // The braces build a Measured from the two results: the level first, then the three
          // decay fields.
          if (a && d) expect_usable(*a, {*a, d->sigma_after, d->prompt_ratio, d->after_db});
        }
      }
    }
  }
}

TEST(BuiltInLookups, ResidualIsFiniteOnEveryKey) {
  const Residual& table = *Residual::c5();
  for (int k = 21; k <= 108; ++k)
    for (double x : {0.0, 29.0, 64.5, 127.0}) {
      // Velocity 29 is the softest layer and 64.5 lies between 61 and 75; 0 and 127 fall outside
      // the layers on either side.
      const auto s = Residual::render(table, static_cast<std::uint8_t>(k), x, 0.5, 1.0, 1.0, 16000.0, 42, 0.7);
      // all_of is true for an empty range, so the length of `main` is asserted first.
      ASSERT_EQ(s.main.size(), 6400u);
      ASSERT_TRUE(std::all_of(s.main.begin(), s.main.end(), [](float v) { return std::isfinite(v); }));
      ASSERT_TRUE(std::all_of(s.second.begin(), s.second.end(), [](float v) { return std::isfinite(v); }));
    }
}

// Between two measured keys and between two layers a lookup lies within the values at its two
// sides, and it runs on without a step across a layer's velocity.
TEST(BuiltInLookups, ContinuousAndBoundedBetweenMeasuredKeysAndLayers) {
  const Voicing& c5 = *Voicing::c5_clean();
  const std::vector<double> v = c5.velocities;
  // Written as i + 1 < size because size - 1 would wrap around on an empty table.
  for (std::size_t i = 0; i + 1 < c5.notes.size(); ++i) {
    const int k0 = c5.notes[i].first, k1 = c5.notes[i + 1].first;
    for (std::size_t n = 1; n <= 3; ++n) {
      // The first layer, a point between two layers, and the last layer.
      for (double x : {35.0, 50.0, 124.0}) {
        // The frequency stays at 1000 Hz for each key, so the decays are compared at one point and
        // just the key changes.
        const auto a = Voicing::partial(c5, static_cast<std::uint8_t>(k0), x, n, 1000.0);
        const auto b = Voicing::partial(c5, static_cast<std::uint8_t>(k1), x, n, 1000.0);
        // Without a value on both sides there are no bounds to hold the keys between them to.
        if (!a || !b) continue;
        for (int k = k0; k <= k1; ++k) {
          const auto m = Voicing::partial(c5, static_cast<std::uint8_t>(k), x, n, 1000.0);
          // With both neighbours present, each key between them must have a result too, and the
          // lines below dereference it.
          ASSERT_TRUE(m);
          // The slack covers rounding: absolute for levels in dB, relative for the decay rates,
          // which differ widely in size.
          EXPECT_GE(m->amp_db, std::min(a->amp_db, b->amp_db) - 1e-9) << k << " " << n;
          EXPECT_LE(m->amp_db, std::max(a->amp_db, b->amp_db) + 1e-9) << k << " " << n;
          EXPECT_GE(m->sigma_after, std::min(a->sigma_after, b->sigma_after) * (1 - 1e-12));
          EXPECT_LE(m->sigma_after, std::max(a->sigma_after, b->sigma_after) * (1 + 1e-12));
        }
      }
    }
  }
  // The ends hold the first and last measured keys and layers.
  EXPECT_EQ(Voicing::partial(c5, 108, 124.0, 1, 4000.0), Voicing::partial(c5, 105, 124.0, 1, 4000.0));
  // 124 is the last layer, so velocity 127 reads the same values.
  EXPECT_EQ(Voicing::partial(c5, 21, 127.0, 1, 30.0), Voicing::partial(c5, 21, 124.0, 1, 30.0));
  // Small enough that a continuous lookup hardly moves. Even the strike table's full span of 29.8
  // dB across its narrowest gap of 12 would change by about 5e-7 over two eps, well inside 1e-5.
  const double eps = 1e-7;
  for (const Regulation* r : {Regulation::strike(), Regulation::built_in()}) {
    // The first and last layers are included: there the held end value must meet the interpolated
    // stretch.
    for (double layer : r->velocities)
      for (int k = 21; k <= 108; k += 7) {
        const auto note = static_cast<std::uint8_t>(k);
        EXPECT_NEAR(Regulation::db_at(*r, note, layer - eps), Regulation::db_at(*r, note, layer + eps), 1e-5);
      }
  }
  for (double layer : RingTable::grands()->velocities)
    for (int k = 21; k <= 108; k += 5) {
      const auto note = static_cast<std::uint8_t>(k);
      EXPECT_NEAR(RingTable::after_db(*RingTable::grands(), note, layer - eps),
                  RingTable::after_db(*RingTable::grands(), note, layer + eps), 1e-5);
      // Checked at 61, one of this table's own layers, whatever the ring layer of the loop is.
      EXPECT_NEAR(ToneMatch::level_at(*ToneMatch::c5(), note, 61.0 - eps), ToneMatch::level_at(*ToneMatch::c5(), note, 61.0 + eps), 1e-5);
    }
  // The touch correction fades into the softest voicing layer without a step.
  for (int k = 21; k <= 108; k += 3)
    for (std::size_t n = 1; n <= 40; n += 13)
      EXPECT_NEAR(Touch::db_at(*Touch::table(), static_cast<std::uint8_t>(k), 35.0 - eps, n), 0.0, 1e-4);
  // Velocity layers of the voicing that hold the partial.
  for (const auto& [k, note] : c5.notes)
    for (std::size_t layer : {1u, 2u})
      for (std::size_t n = 1; n <= 2; ++n) {
        // A partial missing at the layer itself can step there. With -10 dB at 35, nothing at 61
        // and -20 dB at 91, the lookup nears -40 from below and -50 from above. A missing
        // neighbour does no harm, as its weight goes to zero at the layer.
        if (note.amp_db[layer].size() < n || !note.amp_db[layer][n - 1]) continue;
        const auto below = Voicing::amp(note.amp_db, v, v[layer] - eps, n);
        const auto above = Voicing::amp(note.amp_db, v, v[layer] + eps, n);
        if (below && above) {
          EXPECT_NEAR(*below, *above, 1e-4) << int(k);
        }
      }
}

}  // namespace
