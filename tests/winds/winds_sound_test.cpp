// What the wind engine sounds like, measured on offline renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/winds/winds_harness.hpp"
#include "tessaline-core/stream/winds/fast_table.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/preset_layers.hpp"

using namespace winds_test;

TEST(WindsSound, SoloNoteHasItsHarmonicsAtMultiplesOfTheFundamental) {
  for (std::size_t instrument : {0u, 9u, 16u}) {  // trumpet, flute, oboe
    SCOPED_TRACE(instrument);
    tw::WindsEngine e(steady(instrument), kRate, 7);
    e.set_wide(false);
    const auto r = render(e, {on(0.0, 69), off(1.0, 69)}, 0.3);
    const std::size_t from = 19200, len = 24000;  // 0.4 s to 0.9 s: the steady part
    for (int h = 1; h <= 3; ++h) {
      const double f = 440.0 * h;
      const double found = peak_frequency(r.left, from, len, f - 60.0, f + 60.0, 0.5);
      EXPECT_NEAR(found, f, f * 0.002) << "harmonic " << h;  // within about 3.5 cents
    }
    // Between the harmonics there is (almost) nothing.
    EXPECT_LT(magnitude(r.left, from, len, 660.0), 0.01 * magnitude(r.left, from, len, 440.0));
  }
}

TEST(WindsSound, LoudTrumpetPeaksAtTheHarmonicItsSpectrumNames) {
  tw::WindsEngine e(steady(0), kRate, 3);
  e.set_wide(false);
  const auto r = render(e, {on(0.0, 69, 127), off(1.0, 69)}, 0.2);
  std::vector<double> mags;
  for (int h = 1; h <= 10; ++h) mags.push_back(magnitude(r.left, 19200, 24000, 440.0 * h));
  const auto loudest = std::max_element(mags.begin(), mags.end()) - mags.begin() + 1;
  // Full breath plays above the loud layer: loud + half its lead over the middle, at most +3 dB.
  const auto& t = tw::fast_table_for(0);
  std::size_t expect = 0;
  float best = -1e9f;
  for (std::size_t h = 0; h < 10; ++h) {
    const float l1 = t.row(69, 1)[h], l2 = t.row(69, 2)[h];
    const float lv = std::min(l2 + 0.5f * (l2 - l1), l2 + 0.49828923f);
    if (lv > best) {
      best = lv;
      expect = h + 1;
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(loudest), expect);
  EXPECT_EQ(loudest, 3);  // the measured trumpet's loud A4 leads with its third harmonic
}

TEST(WindsSound, BreathNoiseLiesWellUnderTheTone) {
  for (std::size_t instrument : {0u, 9u, 13u}) {  // trumpet, flute, clarinet
    SCOPED_TRACE(instrument);
    auto with = steady(instrument);
    auto without = steady(instrument);
    ASSERT_TRUE(without.set("wind_breath", 0.0).has_value());
    tw::WindsEngine a(with, kRate, 11), b(without, kRate, 11);
    const std::vector<midi::Event> evs = {on(0.0, 67, 90), off(0.8, 67)};
    const auto ra = render(a, evs, 0.2), rb = render(b, evs, 0.2);
    ASSERT_EQ(ra.left.size(), rb.left.size());
    // The tone does not depend on the breath knob, so the difference is the breath noise alone.
    std::vector<double> noise(ra.left.size());
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = ra.left[i] - rb.left[i];
    const double tone = energy(rb.left, 9600, 28800), breath = energy(noise, 9600, 28800);
    ASSERT_GT(breath, 0.0);
    const double db = 10.0 * std::log10(breath / tone);
    RecordProperty("breath_db", std::to_string(db));
    EXPECT_LT(db, -20.0);
    EXPECT_GT(db, -70.0);  // but it is there
  }
}

namespace {
double largest_second_difference(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double m = 0;
  for (std::size_t i = std::max<std::size_t>(from, 2); i < to && i < x.size(); ++i) {
    m = std::max(m, std::abs(x[i] - 2.0 * x[i - 1] + x[i - 2]));
  }
  return m;
}
}  // namespace

// Every instrument at the bottom, middle and top of its range, at full velocity: below full
// scale, no offset, and neither the start nor the end of the note is a step. Without breath
// noise, a click shows as a second difference larger than anywhere in the steady tone.
TEST(WindsSound, EverySoloistStaysUnderFullScaleWithoutClicksOrOffset) {
  const std::size_t start = 2400, stop = 50400;  // note on at 0.05 s, off at 1.05 s
  for (std::size_t instrument = 0; instrument < tw::kInstCount; ++instrument) {
    const auto& in = tw::inst(instrument);
    for (const std::uint8_t key : {in.low, static_cast<std::uint8_t>((in.low + in.high) / 2), in.high}) {
      SCOPED_TRACE(testing::Message() << in.label << " key " << int(key));
      const std::vector<midi::Event> evs = {on(0.05, key, 127), off(1.05, key)};
      tw::WindsEngine noisy(knobs({{"wind_inst", static_cast<double>(instrument)}}), kRate, 3);
      const auto rn = render(noisy, evs, 0.8);
      double peak = 0;
      for (std::size_t i = 0; i < rn.left.size(); ++i) peak = std::max({peak, std::abs(rn.left[i]), std::abs(rn.right[i])});
      EXPECT_LT(peak, 1.0);
      EXPECT_GT(peak, 0.03);

      auto p = knobs({{"wind_inst", static_cast<double>(instrument)}, {"wind_breath", 0.0}});
      tw::WindsEngine e(p, kRate, 3);
      const auto r = render(e, evs, 0.8);
      ASSERT_GT(r.left.size(), stop + 4800);
      const double steady = largest_second_difference(r.left, start + 28800, stop);
      ASSERT_GT(steady, 0.0);
      EXPECT_LT(largest_second_difference(r.left, start, start + 480), 1.5 * steady);
      EXPECT_LT(largest_second_difference(r.left, stop, stop + 4800), 1.5 * steady);
      double sum = 0, squares = 0;
      for (std::size_t i = start + 24000; i < stop; ++i) {
        sum += r.left[i];
        squares += r.left[i] * r.left[i];
      }
      const double n = static_cast<double>(stop - start - 24000);
      EXPECT_LT(std::abs(sum / n), 0.02 * std::sqrt(squares / n));
    }
  }
}

// A slur an octave up lands 1.2 dB above the same note tongued (swell 1), and the accent lasts.
// The voices' own level wander differs between the two, so the figure is a mean over seeds.
TEST(WindsSound, SlurredOctaveLeapLandsLouderThanTheSameNoteTongued) {
  auto p = knobs({{"wind_inst", 0}, {"wind_vibrato", 0.0}, {"wind_intonation", 0.0}, {"wind_swell", 1.0},
                  {"wind_breath", 0.0}});
  double sum_db = 0;
  const int seeds = 8;
  for (int seed = 1; seed <= seeds; ++seed) {
    tw::WindsEngine slurred(p, kRate, static_cast<std::uint64_t>(seed)), tongued(p, kRate, static_cast<std::uint64_t>(seed));
    // The gap of 0.1 s is short enough for a slur (under 0.4 s) and too long for a glide.
    const auto rs = render(slurred, {on(0.0, 60, 100), off(0.5, 60), on(0.6, 72, 100), off(2.0, 72)}, 0.2);
    const auto rt = render(tongued, {on(0.6, 72, 100), off(2.0, 72)}, 0.2);
    const std::size_t from = 57600, len = 28800;  // 1.2 s to 1.8 s
    const double es = energy(rs.left, from, len) + energy(rs.right, from, len);
    const double et = energy(rt.left, from, len) + energy(rt.right, from, len);
    sum_db += 10.0 * std::log10(es / et);
  }
  EXPECT_NEAR(sum_db / seeds, 1.2, 0.35);
  RecordProperty("leap_db", std::to_string(sum_db / seeds));
}

TEST(WindsSound, PitchBendMovesThePitchUpToTwoSemitones) {
  tw::WindsEngine e(steady(9), kRate, 5);
  const auto r = render(e, {{midi::PitchBend{8191}, 0.0, 0}, on(0.0, 69), off(1.0, 69)}, 0.2);
  EXPECT_NEAR(e.bend_target(0), 1.99976f, 1e-5f);
  const double f = 440.0 * std::exp2(1.99976 / 12.0);
  EXPECT_NEAR(peak_frequency(r.left, 19200, 24000, 440.0, 560.0, 0.5), f, f * 0.002);
}

TEST(WindsSound, SilentEngineGivesZeros) {
  tw::WindsEngine e(steady(0), kRate, 1);
  std::vector<float> l(1024, 5.0f), r(1024, 5.0f);  // outputs are written, not added
  for (int b = 0; b < 4; ++b) {
    e.process(l, r);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float x) { return x == 0.0f; }));
  }
  EXPECT_TRUE(e.idle());
  EXPECT_EQ(e.take_parts(), ts::Parts{});
  EXPECT_EQ(e.last_piece(), ts::Parts{});
  EXPECT_EQ(e.notes_ahead(), 0u);
  EXPECT_EQ(e.layers(), nullptr);
}

namespace {
// Events at offsets that are multiples of 64 fall on the same control-block grid whether the
// block is rendered whole or in pieces of 256, so both must give the same samples.
struct Timed {
  std::size_t at;
  midi::EventKind kind;
};
std::vector<float> play(tw::WindsEngine& e, const std::vector<Timed>& evs, std::size_t total, std::size_t piece) {
  std::vector<float> out, l(1024), r(1024);
  for (std::size_t pos = 0; pos < total; pos += piece) {
    for (const auto& ev : evs) {
      if (ev.at >= pos && ev.at < pos + piece) e.event(ev.at - pos, ev.kind);
    }
    if (piece == 1024) {
      e.process(l, r);
    } else {
      e.process_piece(std::span(l).first(piece), std::span(r).first(piece));
    }
    for (std::size_t i = 0; i < piece; ++i) {
      out.push_back(l[i]);
      out.push_back(r[i]);
    }
  }
  return out;
}
}  // namespace

TEST(WindsSound, PiecesContinueTheStreamOfBlocks) {
  const std::vector<Timed> evs = {{0, midi::NoteOn{60, 90}},     {512, midi::NoteOn{64, 70}},
                                  {2048 + 256, midi::NoteOff{60}}, {4096 + 768, midi::NoteOff{64}},
                                  {5120, midi::Controller{11, 64}}};
  auto p = knobs({{"wind_inst", 3}, {"wind_players", 3}});
  tw::WindsEngine whole(p, kRate, 9), pieces(p, kRate, 9);
  const auto a = play(whole, evs, 1024 * 12, 1024);
  const auto b = play(pieces, evs, 1024 * 12, 256);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);
  EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.001f);
}

TEST(WindsSound, SameSeedSameSamplesOtherSeedOthers) {
  auto p = knobs({{"wind_inst", 0}, {"wind_players", 4}, {"wind_ensemble", 3}});
  const std::vector<midi::Event> evs = {on(0.0, 60), on(0.01, 67), off(0.5, 60), off(0.6, 67)};
  tw::WindsEngine a(p, kRate, 42), b(p, kRate, 42), c(p, kRate, 43);
  const auto ra = render(a, evs, 0.3), rb = render(b, evs, 0.3), rc = render(c, evs, 0.3);
  EXPECT_TRUE(ra.left == rb.left && ra.right == rb.right);
  EXPECT_FALSE(ra.left == rc.left);
}

// The energy of b - a against that of a, in dB; +inf when the lengths differ or a is silent.
double difference_db(const ts::OfflineRender& a, const ts::OfflineRender& b) {
  if (a.left.size() != b.left.size()) return INFINITY;
  double diff = 0, ref = 0;
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    diff += (a.left[i] - b.left[i]) * (a.left[i] - b.left[i]) + (a.right[i] - b.right[i]) * (a.right[i] - b.right[i]);
    ref += a.left[i] * a.left[i] + a.right[i] * a.right[i];
  }
  return ref > 0.0 ? 10.0 * std::log10(diff / ref + 1e-30) : INFINITY;
}

// The vector path sums by Clenshaw's recurrence and holds near-constant top harmonics for a
// block; against the phasor rotation of the portable path that stays below -60 dB.
TEST(WindsSound, VectorPathMatchesPortablePath) {
  if (!tw::WindsEngine::cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2+FMA here";
  for (std::size_t instrument : {0u, 10u, 19u, 26u}) {  // trumpet, piccolo, contrabassoon, musette
    SCOPED_TRACE(instrument);
    auto p = knobs({{"wind_inst", static_cast<double>(instrument)}, {"wind_players", 2}});
    tw::WindsEngine s(p, kRate, 5), v(p, kRate, 5);
    ASSERT_TRUE(s.set_wide(false));
    ASSERT_TRUE(v.set_wide(true));
    const std::vector<midi::Event> evs = {on(0.0, 50, 60),  on(0.2, 62, 127), off(0.7, 50),
                                          on(0.75, 74, 30), off(1.0, 62),     off(1.2, 74)};
    const auto rs = render(s, evs, 0.3), rv = render(v, evs, 0.3);
    const double db = difference_db(rs, rv);
    RecordProperty("difference_db", std::to_string(db));
    EXPECT_LT(db, -60.0);
  }
}

// The whole vector twin against the portable path on every built-in wind preset (dry, so that
// only the voices are compared): chords, a legato run, quick repeats, a held note with vibrato,
// breath and expression moves, high and low keys; better than -60 dB of the signal.
TEST(WindsSound, VectorPathMatchesPortablePathOnEveryBuiltInPreset) {
  if (!tw::WindsEngine::cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2+FMA here";
  std::vector<midi::Event> evs = {
      on(0.0, 48, 70),  on(0.01, 55, 80),  on(0.02, 64, 90),  off(0.3, 48),    off(0.3, 55),     off(0.3, 64),
      on(0.32, 60, 100), on(0.45, 67, 90), off(0.47, 60),     on(0.6, 72, 110), off(0.62, 67),    off(0.75, 72),
      on(0.78, 72, 60),  off(0.83, 72),    on(0.86, 72, 127), cc(0.9, 2, 90),   cc(0.95, 11, 70), off(1.3, 72),
      on(1.0, 96, 100),  on(1.0, 30, 100), off(1.2, 96),      off(1.2, 30)};
  std::stable_sort(evs.begin(), evs.end(), [](const midi::Event& a, const midi::Event& b) { return a.time < b.time; });
  for (const tessaline::BuiltIn& b : tessaline::built_ins()) {
    SCOPED_TRACE(b.name);
    auto layers = tessaline::preset_layers(b.text, b.name, "default");
    ASSERT_TRUE(layers.has_value());
    tessaline_core::params::Params p = layers->layers.front().params;
    ASSERT_TRUE(p.set("reverb_amount", 0.0).has_value());
    tw::WindsEngine s(p, kRate, 5), v(p, kRate, 5);
    ASSERT_TRUE(s.set_wide(false));
    ASSERT_TRUE(v.set_wide(true));
    const auto rs = render(s, evs, 0.2), rv = render(v, evs, 0.2);
    EXPECT_LT(difference_db(rs, rv), -60.0);
  }
}
