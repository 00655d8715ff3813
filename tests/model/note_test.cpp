// The note model: what a struck key gives, checked against the string series, the energy split
// of the two polarisations, brightness against velocity and soft pedal, and a sweep of the whole
// keyboard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <tuple>
#include <vector>

#include "model_fixture.hpp"
#include "tessaline-core/model/keys.hpp"
#include "tessaline-core/model/movement.hpp"

using namespace model_test;
using tessaline_core::render::QualityLevel;

namespace {

const tm::NoteOptions kDraft = tm::NoteOptions::of(QualityLevel::Draft);
const tm::NoteOptions kFinal = tm::NoteOptions::of(QualityLevel::Final);

std::uint8_t midi(std::size_t key) { return tm::note_of_key(key); }

bool is_string(std::uint8_t source) { return source != 0; }

// Centre of the partials' start energy, Hz.
double centroid(const tm::NoteSpec& s) {
  double e = 0.0, ef = 0.0;
  for (const auto& p : s.partials) {
    e += p.amp * p.amp;
    ef += p.amp * p.amp * p.freq;
  }
  return ef / e;
}

double energy(const tm::NoteSpec& s) {
  double e = 0.0;
  for (const auto& p : s.partials) e += p.amp * p.amp;
  return e;
}

// The stiff string's partial n: n f0 sqrt(1 + B n^2).
double series(const tm::Model& m, std::size_t key, double n) {
  return n * *m.fundamental(key) * std::sqrt(1.0 + *m.inharmonicity_of(key) * n * n);
}

}  // namespace

TEST(NoteModel, NotesOutsideThePianoGiveAnEmptyRecord) {
  const auto m = build(Params{});
  for (int note : {0, 20, 109, 255}) EXPECT_EQ(m->note(static_cast<std::uint8_t>(note), 100, false, kFinal, 1), tm::NoteSpec{}) << note;
  EXPECT_FALSE(m->note(21, 100, false, kFinal, 1).partials.empty());
  EXPECT_FALSE(m->note(108, 100, false, kFinal, 1).partials.empty());
}

// Without unison detune, beat spread or a tone seed every string sits on the model's own series.
TEST(NoteModel, StringPartialsLieOnTheStretchedSeries) {
  const auto m = build(with({{"unison", 0}, {"beat_model", 0}, {"seed", 0}}), 0);
  for (const auto& opts : {kDraft, kFinal}) {
    for (std::size_t key : {3u, 20u, 39u, 60u, 87u}) {
      const auto s = m->note(midi(key), 90, false, opts, 5);
      std::vector<double> last_n(8, 0.0);
      std::size_t checked = 0;
      for (std::size_t r = 0; r < s.partials.size(); ++r) {
        const std::uint8_t src = s.sources[r];
        if (!is_string(src)) continue;
        const double f = s.partials[r].freq;
        // The partial number whose series frequency this is; the series rises with n.
        double n = std::round(f / *m->fundamental(key));
        while (n > 1 && series(*m, key, n) > f * (1 + 1e-9)) --n;
        if (src % 2 == 1) {
          EXPECT_NEAR(f / series(*m, key, n), 1.0, 1e-12) << "key " << key << " record " << r;
          EXPECT_GT(n, last_n[src]) << "key " << key << " record " << r;
          last_n[src] = n;
          ++checked;
        } else {
          // The second polarisation lies within 4e-4 * polarization / 0.69 / 2 of the first.
          EXPECT_NEAR(f / s.partials[r - 1].freq, 1.0, 2.0 / 0.69 * 2e-4 + 1e-12) << "key " << key;
        }
      }
      EXPECT_GT(checked, 5u) << "key " << key;
    }
  }
}

// Without the beat spread each string keeps its detune from the model's unison table exactly.
TEST(NoteModel, WithoutBeatSpreadEachStringKeepsItsUnisonDetune) {
  const auto m = build(with({{"unison", 3}, {"beat_model", 0}, {"seed", 0}}), 11);
  for (std::size_t key : {20u, 45u, 70u}) {
    const auto s = m->note(midi(key), 90, false, kFinal, 5);
    std::size_t checked = 0;
    for (std::size_t r = 0; r < s.partials.size(); ++r) {
      if (s.sources[r] % 2 != 1 || s.groups[r] >= 20) continue;
      const std::size_t string = s.sources[r] / 2;
      const double n = s.groups[r] + 1.0;
      const double expected = series(*m, key, n) * std::exp2(m->unison[key][string] / 1200.0);
      EXPECT_NEAR(s.partials[r].freq / expected, 1.0, 1e-12) << "key " << key << " string " << string;
      ++checked;
    }
    EXPECT_GE(checked, 4 * tm::strings_of(key)) << "key " << key;
  }
}

// With the movement model the second string takes the beating share of the key's movement row
// (partials from the fifth up sharing the fifth's); without it, the note's beat depth.
TEST(NoteModel, TheSecondStringTakesTheMovementShareOfEachPartial) {
  // Key 45 lies halfway between the rows of keys 39 and 51; bell 0 keeps the beat depth at 0.5.
  const std::vector<std::pair<std::size_t, double>> shares{{0, 0.525}, {2, 1.15}, {4, 1.05}, {7, 1.05}, {15, 1.05}};
  for (double movement : {0.0, 1.0}) {
    const auto m = build(with({{"bell", 0}, {"beating", 0.5}, {"irregularity", 0}, {"movement_model", movement}}), 4);
    const auto s = m->note(midi(45), 100, false, kFinal, 1);
    for (const auto& [i, share] : shares) {
      double first = 0.0, second = 0.0;
      for (std::size_t r = 0; r < s.partials.size(); ++r) {
        if (s.groups[r] != i) continue;
        if (s.sources[r] == 1) first = s.partials[r].amp;
        if (s.sources[r] == 3) second = s.partials[r].amp;
      }
      ASSERT_GT(first, 0.0) << "partial " << i + 1;
      EXPECT_NEAR(second / first, 0.5 * (movement > 0.0 ? share : 1.0), 1e-12)
          << "partial " << i + 1 << " movement " << movement;
    }
  }
}

// Changing the aftersound moves energy between the prompt and the ring record of a measured
// partial but leaves their sum: a^2 + (a Aft)^2 = g^2 with g fixed by the strike alone.
TEST(NoteModel, FullPolarisationsSplitAMeasuredPartialsEnergy) {
  const auto quiet = build(with({{"strike", 0}, {"bell", 0}, {"aftersound", -33}}), 3);
  const auto loud = build(with({{"strike", 0}, {"bell", 0}, {"aftersound", -9}}), 3);
  for (std::uint8_t note : {36, 60, 72}) {
    const auto a = quiet->note(note, 100, false, kFinal, 8);
    const auto b = loud->note(note, 100, false, kFinal, 8);
    ASSERT_EQ(a.partials.size(), b.partials.size());
    std::size_t pairs = 0;
    for (std::size_t r = 0; r + 1 < a.partials.size(); ++r) {
      // The lowest eight partials of each string are measured at these notes.
      if (a.sources[r] % 2 != 1 || a.groups[r] >= 8) continue;
      ASSERT_EQ(a.sources[r + 1], a.sources[r] + 1);
      const double ea = a.partials[r].amp * a.partials[r].amp + a.partials[r + 1].amp * a.partials[r + 1].amp;
      const double eb = b.partials[r].amp * b.partials[r].amp + b.partials[r + 1].amp * b.partials[r + 1].amp;
      EXPECT_NEAR(ea / eb, 1.0, 1e-9) << "note " << int(note) << " record " << r;
      EXPECT_LT(a.partials[r + 1].amp / a.partials[r].amp, b.partials[r + 1].amp / b.partials[r].amp);
      ++pairs;
    }
    EXPECT_GE(pairs, 8u) << "note " << int(note);
  }
}

TEST(NoteModel, NoPhantomPartialsFromKeySixtyUpOrWithoutFull) {
  // With transient and ping off, the extra partials (source 0) are the phantoms alone.
  const auto m = build(with({{"transient", 0}, {"ping", 0}, {"phantom", 0.6}}), 2);
  const auto extras = [](const tm::NoteSpec& s) {
    std::size_t n = 0;
    for (auto src : s.sources) n += src == 0;
    return n;
  };
  EXPECT_GT(extras(m->note(midi(10), 127, false, kFinal, 1)), 0u);
  EXPECT_GT(extras(m->note(midi(59), 127, false, kFinal, 1)), 0u);
  for (std::size_t key = 60; key < tm::kKeys; ++key) EXPECT_EQ(extras(m->note(midi(key), 127, false, kFinal, 1)), 0u) << key;
  EXPECT_EQ(extras(m->note(midi(10), 127, false, kDraft, 1)), 0u);
  const auto bell = build(with({{"transient", 0}, {"ping", 0}, {"phantom", 0.6}, {"bell", 1}}), 2);
  EXPECT_EQ(extras(bell->note(midi(10), 127, false, kFinal, 1)), 0u);
}

TEST(NoteModel, LouderStrikesAreBrighter) {
  const auto m = build(Params{}, 4);
  for (std::size_t key : {0u, 12u, 27u, 39u, 48u, 60u, 72u, 87u}) {
    double last = 0.0;
    for (int vel : {16, 40, 64, 96, 127}) {
      const double c = centroid(m->note(midi(key), static_cast<std::uint8_t>(vel), false, kFinal, 1));
      EXPECT_GT(c, last) << "key " << key << " velocity " << vel;
      last = c;
    }
  }
}

// The soft pedal takes the rule hammer's cutoff down and its roll-off up: a darker strike. The
// measured voicing then keeps the measured spectrum, so with it the pedal mostly quietens.
TEST(NoteModel, TheSoftPedalDarkensTheStrikeAndQuietensTheNote) {
  const auto rules = build(with({{"hammer_model", 0}, {"tone_match", 0}}), 4);
  const auto measured = build(Params{}, 4);
  for (std::size_t key = 0; key < tm::kKeys; key += 6) {
    for (int vel : {30, 80, 127}) {
      const auto v = static_cast<std::uint8_t>(vel);
      const auto open = rules->note(midi(key), v, false, kFinal, 1);
      const auto soft = rules->note(midi(key), v, true, kFinal, 1);
      EXPECT_LT(centroid(soft), centroid(open)) << "key " << key << " velocity " << vel;
      EXPECT_LT(energy(soft), energy(open)) << "key " << key << " velocity " << vel;
      EXPECT_LT(energy(measured->note(midi(key), v, true, kFinal, 1)), energy(measured->note(midi(key), v, false, kFinal, 1)))
          << "key " << key << " velocity " << vel;
    }
  }
}

namespace {

void expect_finite_and_bounded(const tm::NoteSpec& s, const tm::NoteOptions& o, std::size_t key,
                               const std::string& where) {
  const std::size_t strings = std::min<std::size_t>(o.strings, tm::strings_of(key));
  ASSERT_EQ(s.groups.size(), s.partials.size()) << where;
  ASSERT_EQ(s.sources.size(), s.partials.size()) << where;
  std::size_t string_records = 0, extras = 0;
  for (std::size_t r = 0; r < s.partials.size(); ++r) {
    const auto& p = s.partials[r];
    for (double v : {p.freq, p.amp, p.decay, p.damp, p.phase}) ASSERT_TRUE(std::isfinite(v)) << where << " record " << r;
    ASSERT_GT(p.freq, 0.0) << where;
    ASSERT_GE(p.amp, 0.0) << where;
    ASSERT_GE(p.decay, 0.0) << where;
    ASSERT_LE(s.sources[r], 2 * strings) << where;
    if (!o.full && s.sources[r] != 0) {
      ASSERT_NE(s.sources[r] % 2, 0) << where;  // one record per string partial
    }
    ASSERT_TRUE(s.groups[r] < 20 || s.groups[r] == tm::kNoStrand) << where;
    if (s.sources[r] != 0) ++string_records;
    else ++extras;
  }
  EXPECT_LE(string_records, strings * o.count * (o.full ? 2 : 1)) << where;
  // Phantoms (full only, at most 2 x 20 - 1), transients and ping partials (each at most count).
  EXPECT_LE(extras, (o.full ? 39 : 0) + 2 * o.count) << where;
  for (double v : {s.fade, s.rise, s.thump_amp, s.thump_len, s.impact, s.attack, s.attack_tau, s.stereo_pos, s.damper})
    ASSERT_TRUE(std::isfinite(v)) << where;
  if (s.contact_noise) {
    for (double v : {s.contact_noise->gain, s.contact_noise->freq, s.contact_noise->time})
      ASSERT_TRUE(std::isfinite(v)) << where;
  }
  for (const auto* r : {&s.residual_main, &s.residual_second}) {
    if (!*r) continue;
    for (float v : **r) ASSERT_TRUE(std::isfinite(v)) << where;
  }
}

}  // namespace

TEST(NoteModel, EveryKeyVelocityAndPedalGivesAFiniteRecordWithinTheQuality) {
  const auto m = build(with({{"seed", 77}, {"variation_seed", 5}, {"age", 0.5}}), 9);
  for (const auto& o : {kDraft, kFinal})
    for (std::size_t key = 0; key < tm::kKeys; ++key)
      for (int vel : {1, 32, 64, 100, 127})
        for (bool soft : {false, true}) {
          const auto s = m->note(midi(key), static_cast<std::uint8_t>(vel), soft, o, key * 131 + vel);
          expect_finite_and_bounded(s, o, key,
                                    "key " + std::to_string(key) + " velocity " + std::to_string(vel) +
                                        (soft ? " soft" : "") + (o.full ? " final" : " draft"));
          if (::testing::Test::HasFatalFailure()) return;
        }
}

TEST(NoteModel, TheSameInputsGiveTheSameRecordWithTheCacheColdOrWarm) {
  const Params p = with({{"seed", 12}, {"character", 80}});
  const auto a = build(p, 6);
  const auto b = build(p, 6);
  for (std::uint8_t note : {30, 64, 99}) {
    const auto cold = a->note(note, 80, true, kFinal, 42);
    EXPECT_EQ(a->note(note, 80, true, kFinal, 42), cold);  // warm cache
    EXPECT_EQ(b->note(note, 80, true, kFinal, 42), cold);  // another model, same inputs
  }
}

TEST(NoteModel, ThreadsSharingTheModelGetWhatOneThreadGets) {
  const auto shared = build(Params{}, 3);
  const auto alone = build(Params{}, 3);
  std::vector<std::vector<tm::NoteSpec>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // Every thread asks the same notes, so they meet on the same strike cache entries.
      for (std::uint8_t note = 30; note < 100; note += 7) got[t].push_back(shared->note(note, 70, t % 2 == 1, kFinal, note));
    });
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < got.size(); ++t) {
    std::size_t i = 0;
    for (std::uint8_t note = 30; note < 100; note += 7, ++i)
      EXPECT_EQ(got[t][i], alone->note(note, 70, t % 2 == 1, kFinal, note)) << "thread " << t << " note " << int(note);
  }
}

TEST(NoteModel, TheNoteSeedMovesOnlyPhasesPolarisationAndTheResidual) {
  const auto m = build(with({{"seed", 12}}), 6);
  for (std::uint8_t note : {33, 64, 96}) {
    const auto a = m->note(note, 90, false, kFinal, 1);
    const auto b = m->note(note, 90, false, kFinal, 2);
    ASSERT_EQ(a.partials.size(), b.partials.size());
    bool phases_differ = false;
    for (std::size_t r = 0; r < a.partials.size(); ++r) {
      EXPECT_EQ(a.partials[r].amp, b.partials[r].amp);
      EXPECT_EQ(a.partials[r].decay, b.partials[r].decay);
      EXPECT_EQ(a.partials[r].damp, b.partials[r].damp);
      if (a.sources[r] % 2 == 1 || a.sources[r] == 0) {
        EXPECT_EQ(a.partials[r].freq, b.partials[r].freq);
      }
      phases_differ = phases_differ || a.partials[r].phase != b.partials[r].phase;
    }
    EXPECT_TRUE(phases_differ);
    EXPECT_EQ(a.groups, b.groups);
    EXPECT_EQ(a.sources, b.sources);
    EXPECT_EQ(a.contact_noise, b.contact_noise);
    EXPECT_EQ(std::tie(a.fade, a.rise, a.thump_amp, a.thump_len, a.impact, a.attack, a.attack_tau, a.stereo_pos),
              std::tie(b.fade, b.rise, b.thump_amp, b.thump_len, b.impact, b.attack, b.attack_tau, b.stereo_pos));
  }
  // The residual is drawn from the note seed (keys from MIDI 61 up carry one).
  const auto a = m->note(90, 90, false, kFinal, 1);
  const auto b = m->note(90, 90, false, kFinal, 2);
  ASSERT_TRUE(a.residual_main && b.residual_main);
  EXPECT_NE(*a.residual_main, *b.residual_main);
}

TEST(NoteModel, TheEngineSeedMovesTheStringsButNotTheStrike) {
  const Params p = with({{"seed", 12}});
  const auto a = build(p, 1);
  const auto b = build(p, 2);
  for (std::uint8_t note : {40, 64, 90}) {
    const auto x = a->note(note, 90, false, kFinal, 7);
    const auto y = b->note(note, 90, false, kFinal, 7);
    EXPECT_NE(x.partials, y.partials);
    EXPECT_EQ(std::tie(x.fade, x.rise, x.thump_amp, x.thump_len, x.impact, x.attack, x.attack_tau, x.stereo_pos, x.damper),
              std::tie(y.fade, y.rise, y.thump_amp, y.thump_len, y.impact, y.attack, y.attack_tau, y.stereo_pos, y.damper));
    EXPECT_EQ(x.contact_noise, y.contact_noise);
  }
}

TEST(NoteModel, TheStrikeCacheKeepsOneSpectrumPerKeyVelocityPedalAndCount) {
  const auto m = build(Params{});
  (void)m->note(60, 80, false, kFinal, 1);
  (void)m->note(60, 80, false, kFinal, 2);
  EXPECT_EQ(m->strike_cache.size(), 1u);
  (void)m->note(60, 80, true, kFinal, 1);
  (void)m->note(60, 81, false, kFinal, 1);
  (void)m->note(60, 80, false, kDraft, 1);
  EXPECT_EQ(m->strike_cache.size(), 4u);
  const auto rules = build(with({{"hammer_model", 0}}));
  (void)rules->note(60, 80, false, kFinal, 1);
  EXPECT_EQ(rules->strike_cache.size(), 0u);
}

TEST(NoteModel, ANotePlayedAgainIsTheNoteAFreshModelMakesBitForBit) {
  // The second note of each pair starts from what the first left in the caches; a fresh model
  // computes it whole. Other seeds, velocities, pedals and qualities must not share a record.
  const Params p = with({{"hardness", 0.8}, {"tone_match", 0.6}});
  const auto played = build(p, 5);
  struct Strike {
    std::uint8_t note, velocity;
    bool soft;
    tm::NoteOptions opts;
  };
  const Strike strikes[] = {{60, 80, false, kFinal}, {60, 80, true, kFinal}, {60, 81, false, kFinal},
                            {60, 80, false, kDraft}, {30, 20, false, kDraft}, {100, 127, true, kFinal}};
  for (const Strike& s : strikes) (void)played->note(s.note, s.velocity, s.soft, s.opts, 1);
  EXPECT_EQ(played->prepared_cache.size(), std::size(strikes));
  for (const Strike& s : strikes) {
    SCOPED_TRACE(testing::Message() << "note " << int(s.note) << " velocity " << int(s.velocity));
    const auto again = played->note(s.note, s.velocity, s.soft, s.opts, 99);
    EXPECT_EQ(again, build(p, 5)->note(s.note, s.velocity, s.soft, s.opts, 99));
    EXPECT_NE(again.partials, played->note(s.note, s.velocity, s.soft, s.opts, 1).partials) << "the seed still counts";
  }
}

TEST(NoteModel, TheVelocityCurveNeverSilencesAStrike) {
  // Any curve but 0 lifts velocity 0 to 1; with curve 0 velocity 0 is the quietest strike.
  const auto curved = build(with({{"velocity_curve", -0.6}}));
  const auto flat = build(with({{"velocity_curve", 0}}));
  EXPECT_EQ(curved->note(60, 0, false, kDraft, 1), curved->note(60, 1, false, kDraft, 1));
  EXPECT_LT(energy(flat->note(60, 0, false, kDraft, 1)), energy(flat->note(60, 1, false, kDraft, 1)));
}

TEST(MovementTable, ThirtyFiveNumbersReplaceTheSharesAndAnythingElseLeavesThem) {
  std::string text;
  for (int i = 0; i < 35; ++i) text += (i ? ", " : "") + std::to_string(i);
  const auto t = tm::movement_from(text + ",x");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0].shares[0], 0.0);
  EXPECT_EQ((*t)[6].shares[4], 34.0);
  EXPECT_EQ((*t)[6].key, 75.0);
  EXPECT_FALSE(tm::movement_from("1,2,3"));
  EXPECT_FALSE(tm::movement_from(text + ",1"));
  const auto& built_in = tm::movement_table();
  // Between rows the shares are linear; outside the rows the end rows hold; partials above 5
  // take partial 5's share.
  EXPECT_DOUBLE_EQ(tm::movement_share(built_in, 1, 33.0), 0.35);
  EXPECT_EQ(tm::movement_share(built_in, 2, 0.0), 1.2);
  EXPECT_EQ(tm::movement_share(built_in, 9, 87.0), 1.0);
  EXPECT_EQ(tm::movement_share(built_in, 9, 39.0), 1.3);
}

// Knobs far outside their ranges (set past the checks) may give odd numbers, never a stop.
TEST(NoteModel, KnobsOutsideTheirRangesNeverStopTheNote) {
  for (const auto& [name, v] : std::vector<std::pair<std::string_view, double>>{
           {"hf_sustain", 0.0}, {"sustain", -5.0}, {"prompt_ratio", -100.0}, {"size", 1e300}, {"strike_position", 0.0},
           {"hardness", -1e6}, {"ring_model", 1e9}, {"purity", 1e9}, {"hf_ceiling", -1.0}, {"tuning", 1e7}}) {
    Params p;
    p.values[*Params::index(name)] = v;
    const auto m = build(p, 3);
    for (std::uint8_t note : {21, 50, 64, 88, 108})
      for (const auto& o : {kDraft, kFinal}) {
        const auto s = m->note(note, 100, true, o, 1);
        EXPECT_EQ(s.groups.size(), s.partials.size()) << name;
        EXPECT_EQ(s.sources.size(), s.partials.size()) << name;
      }
  }
}

TEST(NoteModel, PingNeedsTheMeasuredVoicing) {
  // With transient and phantoms off, the extra partials are the ping alone.
  const auto extras = [](const tm::NoteSpec& s) {
    std::size_t n = 0;
    for (auto src : s.sources) n += src == 0;
    return n;
  };
  const auto measured = build(with({{"transient", 0}, {"phantom", 0}, {"ping", 2}}));
  const auto rules = build(with({{"transient", 0}, {"phantom", 0}, {"ping", 2}, {"tone_match", 0.4}}));
  std::size_t pinged = 0;
  for (std::uint8_t note : {60, 72, 84, 96}) {
    pinged += extras(measured->note(note, 110, false, kFinal, 1));
    EXPECT_EQ(extras(rules->note(note, 110, false, kFinal, 1)), 0u) << int(note);
  }
  EXPECT_GT(pinged, 0u);
}

TEST(NoteModel, TopKeysHighPartialsDieQuicklyWithTopDecay) {
  // At MIDI 80 and up the weight is 1: above 5 kHz the ring falls at least 3/s, the prompt 6.6/s.
  const auto m = build(with({{"top_decay", 1}}), 2);
  std::size_t checked = 0;
  for (std::uint8_t note : {84, 90, 96}) {
    const auto s = m->note(note, 100, false, kFinal, 1);
    for (std::size_t r = 0; r < s.partials.size(); ++r) {
      if (s.sources[r] == 0 || s.partials[r].freq < 5000.0) continue;
      EXPECT_GE(s.partials[r].decay, s.sources[r] % 2 == 1 ? 6.6 : 3.0) << "note " << int(note) << " record " << r;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

TEST(NoteModel, TheResidualTakesOverTheContactNoiseFromKeyFiftyTwo) {
  const auto m = build(with({{"residual", 1}, {"hammer_noise", 1}}));
  for (std::size_t key : {10u, 30u, 45u}) {
    const auto s = m->note(midi(key), 100, false, kDraft, 1);
    EXPECT_TRUE(s.contact_noise) << key;
  }
  for (std::size_t key : {52u, 60u, 87u}) {
    const auto s = m->note(midi(key), 100, false, kDraft, 1);
    EXPECT_FALSE(s.contact_noise) << key;
    EXPECT_TRUE(s.residual_main) << key;
  }
}
