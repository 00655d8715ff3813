// What the piano engine sounds like, measured on offline renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

#include "tests/support/alloc_counter.hpp"
#include "tests/synth/synth_harness.hpp"

using namespace synth_test;

namespace {

// Middle C at velocity 100: the stiff string's partials n f0 sqrt(1 + B n^2) carry the peaks.
void expect_stiff_string_partials(QualityLevel q) {
  ss::SynthEngine e(preset("default"), kRate, q, 1);
  const auto r = render(e, {on(0.0, 60, 100), off(1.4, 60)}, 0.1);
  const double f0 = *e.model().fundamental(39);
  const double b = *e.model().inharmonicity_of(39);
  // The window skips the attack and ends before the key-up at 1.4 s, so neither the strike nor the
  // damper blurs the peaks.
  const std::size_t from = 9600, len = 48000;  // 0.2 s to 1.2 s
  // A failed ASSERT leaves only this helper, which has to return void for that; without the check
  // the probes would read past the render.
  ASSERT_GE(r.left.size(), from + len);
  for (int n = 1; n <= 4; ++n) {
    const double f = n * f0 * std::sqrt(1.0 + b * n * n);
    // The search runs 6 Hz to either side in steps of 0.25 Hz. The tolerance widens with
    // frequency: about 1.5 Hz at the first partial and 3.1 Hz at the fourth.
    const double found = sorvane_test::peak_frequency_at(r.left, from, len, f - 6.0, f + 6.0, 0.25, kRate);
    EXPECT_NEAR(found, f, 1.0 + 0.002 * f) << "partial " << n;
    // The partial stands well above the spectrum halfway to the next one.
    EXPECT_GT(sorvane_test::magnitude_at(r.left, from, len, f, kRate),
              10.0 * sorvane_test::magnitude_at(r.left, from, len, f + 0.5 * f0, kRate)) << n;
  }
}

TEST(PianoSound, MiddleCHasItsStiffStringPartialsAtDraft) { expect_stiff_string_partials(QualityLevel::Draft); }

TEST(PianoSound, MiddleCHasItsStiffStringPartialsAtFinal) { expect_stiff_string_partials(QualityLevel::Final); }

TEST(PianoSound, AReleasedKeyEndsItsVoiceUnlessAPedalHoldsIt) {
  const struct {
    const char* name;
    std::vector<midi::Event> events;
    bool ends;
  } cases[] = {
      {"damper", {on(0.0, 60), off(0.3, 60)}, true},
      {"sustain", {sustain(0.0, 127), on(0.01, 60), off(0.3, 60)}, false},
      {"sostenuto holds the key held when it went down",
       {on(0.0, 60), sostenuto(0.05, 127), off(0.3, 60)},
       false},
      {"sostenuto leaves a later key", {sostenuto(0.0, 127), on(0.05, 60), off(0.3, 60)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
    std::vector<float> l(1024), r(1024);
    std::size_t event = 0;
    // 94 blocks of 1024 samples are just over 2 s, long enough for a damped voice to end and short
    // enough for a held one to sound on.
    for (std::size_t block = 0; block < 94; ++block) {  // 2 s
      const double t0 = block * 1024 / kRate;
      // Hands over the events that fall inside the coming block. The scan stops at the first later
      // one, so each list has to be in time order.
      while (event < c.events.size() && c.events[event].time < t0 + 1024 / kRate) {
        // The offset counts from the block's start: 0.3 s is sample 14400, block 14 starts at
        // 14336, so the offset is 64. The max keeps an event that rounds to just before the block
        // from turning negative ahead of the unsigned cast.
        const auto at = static_cast<std::size_t>(std::max(0.0, std::round(c.events[event].time * kRate) - t0 * kRate));
        e.event(at, c.events[event].kind);
        ++event;
      }
      e.process(l, r);
    }
    // Checks both directions: a damped voice must be gone and a held one must still be active.
    EXPECT_EQ(e.active_voices() == 0, c.ends);
  }
}

TEST(PianoSound, TwoRunsAreIdentical) {
  const std::vector<midi::Event> song = {sustain(0.0, 100), on(0.0, 48, 70), on(0.1, 55, 90), on(0.2, 64, 110),
                                         sustain(0.5, 0),   off(0.6, 48),    off(0.6, 55),    off(0.7, 64)};
  // Each run builds its own engine with the same arguments, so nothing carries over and the two
  // renders must agree byte for byte.
  auto run = [&] {
    ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 9);
    return render(e, song, 0.5);
  };
  const auto a = run(), b = run();
  ASSERT_EQ(a.left.size(), b.left.size());
  EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(double)), 0);
}

TEST(PianoSound, Avx2RenderAgreesWithThePortableOneWithinSinglePrecision) {
  if (!ss::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const std::vector<midi::Event> song = {on(0.0, 40, 80), on(0.05, 64, 100), on(0.1, 71, 60), off(0.4, 40)};
  auto run = [&](ss::KernelPath path) {
    // The path is forced before the engine is built, so its setup and its render both run on it.
    EXPECT_TRUE(ss::set_kernel_path(path));
    ss::SynthEngine e(preset("default"), kRate, QualityLevel::Regular, 3);
    return render(e, song, 0.2);
  };
  // This test has no fixture to restore the path, so it does so itself, before the first ASSERT
  // that could return early.
  const auto saved = ss::kernel_path();
  const auto wide = run(ss::KernelPath::Avx2), plain = run(ss::KernelPath::Portable);
  ss::set_kernel_path(saved);
  ASSERT_EQ(wide.left.size(), plain.left.size());
  double peak = 0, diff = 0;
  for (std::size_t i = 0; i < wide.left.size(); ++i) {
    peak = std::max(peak, std::fabs(plain.left[i]));
    diff = std::max({diff, std::fabs(wide.left[i] - plain.left[i]), std::fabs(wide.right[i] - plain.right[i])});
  }
  // Two silent renders would agree trivially; this makes sure there is sound to compare.
  ASSERT_GT(peak, 0.01);
  // For peaks under 1 the limit is a flat 1e-5; above that it grows with the peak.
  EXPECT_LT(diff, 1e-5 * std::max(peak, 1.0));  // f32 rounding of the paired sums, nothing more
}

// The AVX-512 pair kernels and the grouping of pairs they bring: the AVX2 render's bits, with the
// pedal lifted and pressed so that the resonance bank rings and glides.
TEST(PianoSound, Avx512RenderEqualsTheAvx2OneBitForBit) {
  if (!ss::cpu_has_avx512()) GTEST_SKIP() << "no AVX-512 on this processor";
  const std::vector<midi::Event> song = {sustain(0.0, 127), on(0.0, 36, 70),  on(0.02, 60, 90),
                                         on(0.05, 64, 100), sustain(0.2, 0),   sustain(0.23, 127),
                                         on(0.25, 67, 80),  off(0.3, 60),      sustain(0.4, 0)};
  auto run = [&](ss::KernelPath path) {
    EXPECT_TRUE(ss::set_kernel_path(path));
    ss::SynthEngine e(preset("default"), kRate, QualityLevel::Final, 3);
    return render(e, song, 0.3);
  };
  // Saved and restored by hand, again before the ASSERT. The two renders run one after the other
  // because the path is a setting of the whole process.
  const auto saved = ss::kernel_path();
  const auto wide = run(ss::KernelPath::Avx2), widest = run(ss::KernelPath::Avx512);
  ss::set_kernel_path(saved);
  ASSERT_EQ(wide.left.size(), widest.left.size());
  // No tolerance here, unlike the comparison with the portable path: the wider kernels must
  // reproduce the AVX2 sums exactly.
  EXPECT_EQ(std::memcmp(wide.left.data(), widest.left.data(), wide.left.size() * sizeof(wide.left[0])), 0);
  EXPECT_EQ(std::memcmp(wide.right.data(), widest.right.data(), wide.right.size() * sizeof(wide.right[0])), 0);
}

TEST(PianoEngine, BlocksWithoutKeyDownsAllocateNothing) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
  std::vector<float> l(1024), r(1024);
  e.event(0, midi::NoteOn{60, 100});
  e.event(100, midi::NoteOn{64, 90});
  e.event(200, midi::Sustain{127});
  // The key-downs, which may allocate, are handled here, and four more blocks pass before the
  // counting begins.
  e.process(l, r);
  for (int i = 0; i < 4; ++i) e.process(l, r);
  sorvane_test::AllocationCount count;
  for (int i = 0; i < 20; ++i) {
    // Odd turns render 300 samples and even ones 1024. This event falls on a short piece, the two
    // pedal events on full blocks, where offset 500 fits.
    if (i == 5) e.event(10, midi::NoteOff{60});
    if (i == 8) e.event(0, midi::Sostenuto{100});
    if (i == 12) e.event(500, midi::Sustain{0});  // a pedal going down-to-up damps: no lift
    if (i % 2 == 0) {
      e.process(l, r);
    } else {
      // Spans over the existing vectors, so the test adds no allocation of its own to the count.
      e.process_piece(std::span<float>(l).first(300), std::span<float>(r).first(300));
    }
  }
  EXPECT_EQ(count.count(), 0u);
}

TEST(PianoEngine, NotesOutsideTheKeyboardAreIgnored) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Draft, 1);
  std::vector<float> l(1024), r(1024);
  // 20 and 109 lie just outside the 88 keys, notes 21 to 108; 0 and 127 are the ends of the MIDI
  // range.
  for (std::uint8_t n : {0, 20, 109, 127}) {
    e.event(0, midi::NoteOn{n, 100});
    e.event(5, midi::NoteOff{n});
  }
  e.process(l, r);
  EXPECT_EQ(e.active_voices(), 0u);
  EXPECT_EQ(e.note_count(), 0u);
  // With no voice started the output must be exactly zero, not merely quiet.
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
}

TEST(PianoEngine, BeyondTheReservedVoicesAKeyDownRetiresTheOldestFadingVoice) {
  auto p = preset("default");
  ASSERT_TRUE(p.set("restrike", 0.0).has_value());
  ss::SynthEngine e(p, kRate, QualityLevel::Draft, 1);
  std::vector<float> l(1024), r(1024);
  e.event(0, midi::NoteOn{30, 100});
  e.event(0, midi::NoteOn{30, 100});  // the first voice of key 9 now fades
  // Together with the two strikes of note 30 this makes one voice more than the reserve. Every
  // event is at offset 0, so no voice has time to fade out by itself first. The notes run from 40
  // to 99 and never strike 30 again.
  for (std::size_t i = 0; i < ss::kReservedVoices - 1; ++i) {
    e.event(0, midi::NoteOn{static_cast<std::uint8_t>(40 + i % 60), 100});
  }
  e.process(l, r);
  ASSERT_EQ(e.active_voices(), ss::kReservedVoices);
  EXPECT_EQ(e.voices()[0].key, 9u);
  // The target tells the two strikes of key 9 apart: the first was set to 0 by the restrike, the
  // second still has 1.
  EXPECT_EQ(e.voices()[0].fade_target, 1.0f);  // the faded strike went, its successor stayed
  // With no fading voice left, the oldest goes.
  e.event(0, midi::NoteOn{100, 100});
  e.process(l, r);
  EXPECT_EQ(e.active_voices(), ss::kReservedVoices);
  // Note 100 is key 79, so the newest strike was admitted and stands last.
  EXPECT_EQ(e.voices().back().key, 79u);
}

TEST(PianoEngine, EveryEnginePresetRendersASoundOfItsOwn) {
  std::set<std::vector<float>> heard;
  for (const auto& b : tessaline_core::params::builtin_presets()) {
    SCOPED_TRACE(std::string(b.name));
    const auto p = preset(b.name);
    // Presets whose engine parameter is 0.5 or more are not rendered here.
    if (p.get("engine") >= 0.5) continue;
    ss::SynthEngine e(p, kRate, QualityLevel::Draft, 1);
    const auto r = render(e, {on(0.0, 45, 90), on(0.02, 64, 100), off(0.25, 45), off(0.25, 64)}, 0.1);
    // The comparison below copies the first 12000 samples, a quarter of a second, so the render
    // must be longer than that.
    ASSERT_GT(r.left.size(), 12000u);
    double peak = 0;
    for (std::size_t i = 0; i < r.left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(r.left[i]) && std::isfinite(r.right[i]));
      peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(peak, 1.0);
    // insert reports false when an equal vector is already in the set, so two presets with the
    // same opening samples, once rounded to float, fail here.
    EXPECT_TRUE(heard.insert(std::vector<float>(r.left.begin(), r.left.begin() + 12000)).second);
  }
  // Guards against the loop having skipped nearly every preset.
  EXPECT_GT(heard.size(), 3u);
}

TEST(PianoEngine, FinalQualityMeasuresItsLevelLawAndDraftDoesNot) {
  ss::SynthEngine draft(preset("default"), kRate, QualityLevel::Draft, 1);
  EXPECT_EQ(draft.body(), nullptr);
  EXPECT_FALSE(draft.law().has_value());
  EXPECT_FALSE(draft.level_even());
  auto p = preset("default");
  // Both settings go in before the engine is built, since the law is looked for straight after
  // construction, with no block rendered.
  ASSERT_TRUE(p.set("regulation", 1.0).has_value());
  ASSERT_TRUE(p.set("regulation_model", 1.0).has_value());
  ss::SynthEngine fine(p, kRate, QualityLevel::Final, 1);
  ASSERT_NE(fine.body(), nullptr);
  // Stops here if there is no law, as the lines below dereference it.
  ASSERT_TRUE(fine.law().has_value());
  ASSERT_EQ(fine.law()->size(), 88u);
  for (const auto& row : *fine.law()) {
    for (double db : row) EXPECT_TRUE(std::isfinite(db) && db > -300.0);
    // The columns run from soft to loud, and the last must exceed the first at each of the 88
    // keys.
    EXPECT_LT(row[0], row[4]);  // louder with velocity
  }
}

}  // namespace
