// The resonance bank: which strings ring along with a played note, and the bank's bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/stream/synth/bank.hpp"
#include "tests/support/alloc_counter.hpp"
#include "tests/synth/synth_harness.hpp"

using namespace synth_test;

namespace {

namespace sym = tessaline_core::sympathetic;

tessaline_core::params::Params piano(double resonance, double model) {
  auto p = preset("default");
  for (auto [name, value] : {std::pair{"resonance", resonance}, {"resonance_model", model}, {"string_ring", 0.0},
                             {"regulation", 0.0}, {"even_keys", 0.0}, {"reverb_amount", 0.0}, {"resonance_wash", 0.0}}) {
    EXPECT_TRUE(p.set(name, value).has_value()) << name;
  }
  return p;
}

// What the strings add: the render with the bank less the same render without it.
std::vector<double> strings_of(const std::vector<midi::Event>& song, double model) {
  ss::SynthEngine with(piano(1.0, model), kRate, QualityLevel::Final, 3);
  ss::SynthEngine without(piano(0.0, model), kRate, QualityLevel::Final, 3);
  EXPECT_NE(with.bank(), nullptr);
  EXPECT_EQ(without.bank(), nullptr);
  const auto a = render(with, song, 1.2), b = render(without, song, 1.2);
  std::vector<double> d(std::min(a.left.size(), b.left.size()));
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = a.left[i] - b.left[i];
  return d;
}

// C3 struck and released at 0.3 s; the strings are heard from 0.8 s to 1.3 s, at the
// fundamentals of C4 and G4 (its second and third partials) and of C#4 (no partial near).
struct Heard {
  double c4, g4, c_sharp4;
};
Heard heard(const std::vector<midi::Event>& before, double model) {
  std::vector<midi::Event> song = before;
  song.push_back(on(0.01, 48, 110));
  song.push_back(off(0.3, 48));
  const auto d = strings_of(song, model);
  ss::SynthEngine probe(piano(1.0, model), kRate, QualityLevel::Draft, 3);
  const std::size_t from = 38400, len = 24000;
  EXPECT_GE(d.size(), from + len);
  auto at = [&](std::size_t key) { return sorvane_test::magnitude_at(d, from, len, *probe.model().fundamental(key), kRate); };
  return {at(39), at(46), at(40)};
}

TEST(ResonanceBank, PedalDownLetsTheHarmonicallyRelatedStringsRingAfterTheNoteIsDamped) {
  for (double model : {1.0, 0.0}) {
    SCOPED_TRACE(model);
    const Heard down = heard({sustain(0.0, 127)}, model);
    const Heard up = heard({}, model);
    EXPECT_GT(down.c4, 10.0 * down.c_sharp4);
    EXPECT_GT(down.g4, 10.0 * down.c_sharp4);
    EXPECT_GT(down.c4, 30.0 * up.c4);
    EXPECT_GT(down.g4, 30.0 * up.g4);
  }
}

TEST(ResonanceBank, SilentlyHeldKeysRingAlongWithThePedalUp) {
  const Heard held = heard({on(0.0, 60, 0)}, 1.0);
  const Heard free = heard({}, 1.0);
  EXPECT_GT(held.c4, 30.0 * free.c4);
  EXPECT_GT(held.c4, 10.0 * held.g4);  // G4 is not held: its damper stays on
}

TEST(ResonanceBank, APedalPressedAfterTheStrikeRingsTheStrings) {
  const auto d = strings_of({on(0.0, 48, 110), sustain(0.2, 127), off(0.3, 48)}, 1.0);
  const auto quiet = strings_of({on(0.0, 48, 110), off(0.3, 48)}, 1.0);
  ss::SynthEngine probe(piano(1.0, 1.0), kRate, QualityLevel::Draft, 3);
  const double f = *probe.model().fundamental(39);
  EXPECT_GT(sorvane_test::magnitude_at(d, 38400, 24000, f, kRate), 30.0 * sorvane_test::magnitude_at(quiet, 38400, 24000, f, kRate));
}

// At the default preset: even keys and stereo place each ringing string.
TEST(ResonanceBank, RingingAndAPedalLiftAllocateNothing) {
  ss::SynthEngine e(preset("default"), kRate, QualityLevel::Final, 3);
  std::vector<float> l(1024), r(1024);
  e.event(0, midi::NoteOn{48, 110});
  e.event(0, midi::NoteOn{55, 90});
  e.process(l, r);
  e.process(l, r);
  const std::size_t before = e.bank()->elements().size();
  sorvane_test::AllocationCount count;
  e.event(10, midi::Sustain{127});  // both voices ring the strings again
  for (int b = 0; b < 8; ++b) e.process(l, r);
  EXPECT_EQ(count.count(), 0u);
  EXPECT_EQ(count.frees(), 0u);
  EXPECT_GT(e.bank()->elements().size(), before + 20);
}

// --- Bookkeeping ---

ss::Bank empty_bank() { return ss::Bank(sym::StringTable{}, std::vector<float>(88, 1.0f)); }

tessaline_core::model::Partial partial(double f, double amp, double decay = 1.0) { return {f, amp, decay, 5.0, 0.3}; }

TEST(ResonanceBank, EqualPartialsShareOneEntry) {
  ss::Bank b = empty_bank();
  const ss::Weights w{1.0f, 1.0f, 0.0f};
  b.add(partial(440.0, 0.5), ss::Hold::free(), w, 0.0f, kRate);
  const double re = b.add(partial(440.0, 0.5), ss::Hold::free(), w, 0.0f, kRate);
  ASSERT_EQ(b.elements().size(), 1u);
  EXPECT_DOUBLE_EQ(re, 1.0 * std::cos(0.3));
  EXPECT_DOUBLE_EQ(b.elements()[0].osc.z.im, 1.0 * std::sin(0.3));
  // Another decay, or a frequency one bit away, is another string.
  b.add(partial(440.0, 0.5, 2.0), ss::Hold::free(), w, 0.0f, kRate);
  b.add(partial(std::nextafter(440.0, 500.0), 0.5), ss::Hold::free(), w, 0.0f, kRate);
  EXPECT_EQ(b.elements().size(), 3u);
}

TEST(ResonanceBank, DeadEntriesLeaveAndTheIndexFollowsTheMovedOne) {
  ss::Bank b = empty_bank();
  const ss::Weights w{1.0f, 1.0f, 0.0f};
  b.add(partial(100.0, 1e-6), ss::Hold::free(), w, 0.0f, kRate);  // |z|² = 1e-12: gone after a segment
  b.add(partial(200.0, 0.5), ss::Hold::free(), w, 0.0f, kRate);
  b.add(partial(300.0, 1e-6), ss::Hold::free(), w, 0.0f, kRate);
  b.add(partial(400.0, 0.5), ss::Hold::free(), w, 0.0f, kRate);
  tessaline_core::stream::Dampers dampers;
  std::vector<float> l(1024), r(1024);
  {
    sorvane_test::AllocationCount count;
    b.render({dampers, 0.5f, 0.01f, false}, 0, 256, l, r);
    EXPECT_EQ(count.count(), 0u);
  }
  ASSERT_EQ(b.elements().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(b.find(b.keys()[i]), i);
  EXPECT_EQ(b.find({std::bit_cast<std::uint64_t>(100.0), std::bit_cast<std::uint64_t>(1.0)}), ss::BankIndex::npos);
  EXPECT_EQ(b.find({std::bit_cast<std::uint64_t>(300.0), std::bit_cast<std::uint64_t>(1.0)}), ss::BankIndex::npos);
  for (std::size_t k = 0; k < 256; ++k) EXPECT_EQ(l[k], r[k]);  // a mono bank
  EXPECT_NE(l[100], 0.0f);
}

TEST(ResonanceBank, BeyondItsCapacityTheQuietestEntryMakesRoom) {
  ss::Bank b = empty_bank();
  const ss::Weights w{1.0f, 1.0f, 0.0f};
  for (std::size_t i = 0; i < ss::Bank::kCapacity; ++i) {
    b.add(partial(50.0 + static_cast<double>(i), i == 7 ? 0.001 : 0.5), ss::Hold::free(), w, 0.0f, kRate);
  }
  {
    sorvane_test::AllocationCount count;
    b.add(partial(9000.0, 0.5), ss::Hold::free(), w, 0.0f, kRate);
    EXPECT_EQ(count.count(), 0u);
  }
  EXPECT_EQ(b.elements().size(), ss::Bank::kCapacity);
  EXPECT_EQ(b.dropped(), 1u);
  EXPECT_EQ(b.find({std::bit_cast<std::uint64_t>(57.0), std::bit_cast<std::uint64_t>(1.0)}), ss::BankIndex::npos);
  for (std::size_t i = 0; i < b.keys().size(); ++i) ASSERT_EQ(b.find(b.keys()[i]), i);
}

// A chord into a full bank: every new partial gives up the quietest entry as the levels stand at
// that moment, whether it is a fresh entry's, one a partial of the same string has just made loud,
// or one that a render in between has let die away faster than the rest.
TEST(ResonanceBank, AFullBankGivesUpTheQuietestEntryAsTheLevelsStandAtEachNewPartial) {
  ss::Bank b = empty_bank();
  const ss::Weights w{1.0f, 1.0f, 0.0f};
  auto id = [](double f, double decay) {
    return ss::Identity{std::bit_cast<std::uint64_t>(f), std::bit_cast<std::uint64_t>(decay)};
  };
  auto held = [&](double f, double decay = 1.0) { return b.find(id(f, decay)) != ss::BankIndex::npos; };
  // Distinct quiet levels in a scrambled order, and one loud string that dies away fast.
  constexpr std::size_t n = ss::Bank::kCapacity;
  auto amp_of = [](std::size_t i) { return 0.03 + 1e-4 * static_cast<double>((i * 2654435761u) % n); };
  for (std::size_t i = 0; i + 1 < n; ++i)
    b.add(partial(50.0 + static_cast<double>(i), amp_of(i)), ss::Hold::free(), w, 0.0f, kRate);
  b.add(partial(7000.0, 0.9, 200.0), ss::Hold::free(), w, 0.0f, kRate);
  ASSERT_EQ(b.elements().size(), n);

  // 300 loud partials between two renders: the 300 quietest entries leave, in any order.
  for (std::size_t j = 0; j < 300; ++j)
    b.add(partial(9000.0 + static_cast<double>(j), 1.0), ss::Hold::free(), w, 0.0f, kRate);
  std::size_t kept_quiet = 0, lost_loud = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const bool quiet = (i * 2654435761u) % n < 300;
    if (quiet && held(50.0 + static_cast<double>(i))) ++kept_quiet;
    if (!quiet && !held(50.0 + static_cast<double>(i))) ++lost_loud;
  }
  EXPECT_EQ(kept_quiet, 0u);
  EXPECT_EQ(lost_loud, 0u);
  EXPECT_EQ(b.dropped(), 300u);

  // The quietest left, struck again, is loud: the next new partial takes the one after it.
  std::size_t first = 0, second = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if ((i * 2654435761u) % n == 300) first = i;
    if ((i * 2654435761u) % n == 301) second = i;
  }
  b.add(partial(50.0 + static_cast<double>(first), 1.0), ss::Hold::free(), w, 0.0f, kRate);
  b.add(partial(9500.0, 1.0), ss::Hold::free(), w, 0.0f, kRate);
  EXPECT_TRUE(held(50.0 + static_cast<double>(first)));
  EXPECT_FALSE(held(50.0 + static_cast<double>(second)));

  // After a block the fast string is the quietest of all, though it was among the loudest.
  tessaline_core::stream::Dampers dampers;
  std::vector<float> l(1024), r(1024);
  b.render({dampers, 0.5f, 0.01f, false}, 0, 1024, l, r);
  ASSERT_TRUE(held(7000.0, 200.0));
  const std::size_t size = b.elements().size();
  {
    sorvane_test::AllocationCount count;
    b.add(partial(9600.0, 1.0), ss::Hold::free(), w, 0.0f, kRate);
    EXPECT_EQ(count.count(), 0u);
  }
  EXPECT_EQ(b.elements().size(), size);
  EXPECT_FALSE(held(7000.0, 200.0));
  for (std::size_t i = 0; i < b.keys().size(); ++i) ASSERT_EQ(b.find(b.keys()[i]), i);
}

TEST(ResonanceBank, APedalReleaseLowersAFreeKeysStringOnceByTheDamperDrop) {
  ss::Bank b(sym::StringTable{}, std::vector<float>(88, 0.5f));
  tessaline_core::stream::Dampers dampers;
  dampers.sustain = 127;
  b.add(partial(261.0, 0.5, 0.0), ss::Hold::of_key(39), {1.0f, 1.0f, 0.0f}, 0.0f, kRate);
  std::vector<float> l(1024), r(1024);
  b.render({dampers, 0.1f, 0.01f, false}, 0, 1024, l, r);
  EXPECT_EQ(b.elements()[0].landing.gain_target, 1.0f);
  dampers.sustain = 0;
  b.render({dampers, 0.1f, 0.01f, false}, 0, 16, l, r);
  EXPECT_FLOAT_EQ(b.elements()[0].landing.gain_target, std::pow(0.1f, 0.5f));
  // Landed: the level is in the amplitude and the gains are back at 1.
  for (int i = 0; i < 4; ++i) b.render({dampers, 0.1f, 0.01f, false}, 0, 1024, l, r);
  ASSERT_EQ(b.elements().size(), 1u);
  EXPECT_EQ(b.elements()[0].landing.gain, 1.0f);
  EXPECT_EQ(b.elements()[0].landing.gain_target, 1.0f);
}

}  // namespace

namespace {

// At 48 kHz the 70 ms glide's f32 steps stop about 2e-4 short of their target, above the 1e-4
// landing mark: the glide must still end, with the level folded into the amplitude.
TEST(ResonanceBank, AGlideAtThe70msSlewLandsAndFoldsIntoTheAmplitude) {
  ss::Bank b(sym::StringTable{}, std::vector<float>(88, 1.0f));
  tessaline_core::stream::Dampers dampers;
  dampers.sustain = 127;
  b.add({261.0, 0.5, 0.0, 0.0, 0.3}, ss::Hold::of_key(39), {1.0f, 1.0f, 0.0f}, 0.0f, kRate);  // never decays
  const float slew = static_cast<float>(1.0 - std::exp(-1.0 / (0.07 * kRate)));
  std::vector<float> l(1024), r(1024);
  dampers.sustain = 0;
  for (int i = 0; i < 200; ++i) b.render({dampers, 0.03f, slew, false}, 0, 1024, l, r);  // 4.3 s
  ASSERT_EQ(b.elements().size(), 1u);
  const auto& e = b.elements()[0];
  EXPECT_EQ(e.landing.gain, 1.0f);
  EXPECT_EQ(e.landing.gain_target, 1.0f);
  EXPECT_NEAR(std::sqrt(norm(e.osc.z)), 0.5 * 0.03, 0.5 * 0.03 * 1e-3);
}

}  // namespace

namespace {

// The vector path renders steady elements in pairs; the sound is the portable path's.
TEST(ResonanceBank, PairedRenderingSoundsAsTheOneByOnePath) {
  if (!ss::cpu_has_avx2()) GTEST_SKIP() << "no AVX2";
  auto run = [](ss::KernelPath path, bool stereo) {
    EXPECT_TRUE(ss::set_kernel_path(path));
    ss::Bank b = empty_bank();
    for (int i = 0; i < 13; ++i) {
      const float w = 0.3f + 0.05f * static_cast<float>(i);
      b.add(partial(100.0 + 37.0 * i, 0.1, 0.5), i % 4 == 0 ? ss::Hold::of_key(10 + i) : ss::Hold::free(),
            {w, std::sqrt(2.0f - w * w) * 0.8f, std::sqrt(2.0f - w * w) * 0.6f}, 0.0f, kRate);
    }
    tessaline_core::stream::Dampers dampers;
    dampers.sustain = 127;
    std::vector<float> l(1024), r(1024);
    for (int blk = 0; blk < 3; ++blk) {
      if (blk == 1) dampers.sustain = 0;  // some elements glide
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      b.render({dampers, 0.1f, 0.001f, stereo}, 0, 700, l, r);
      b.render({dampers, 0.1f, 0.001f, stereo}, 700, 1024, l, r);
    }
    return std::pair{l, r};
  };
  const auto saved = ss::kernel_path();
  for (bool stereo : {false, true}) {
    const auto a = run(ss::KernelPath::Portable, stereo), v = run(ss::KernelPath::Avx2, stereo);
    for (std::size_t k = 0; k < 1024; ++k) {
      ASSERT_NEAR(a.first[k], v.first[k], 1e-6) << k;
      ASSERT_NEAR(a.second[k], v.second[k], 1e-6) << k;
    }
    // The AVX-512 pair kernels give the AVX2 ones' bits.
    if (ss::cpu_has_avx512()) {
      EXPECT_EQ(run(ss::KernelPath::Avx512, stereo), v) << "stereo " << stereo;
    }
  }
  ss::set_kernel_path(saved);
}

}  // namespace

namespace {

// More distinct glides in one segment than the bank shares ramps for: those beyond glide on
// ramps of their own, and every element sounds as it does alone in a bank.
TEST(ResonanceBank, GlidesBeyondTheSharedRampsSoundAsEachAlone) {
  std::vector<float> scale(88);
  for (std::size_t k = 0; k < 88; ++k) scale[k] = 0.2f + 0.009f * static_cast<float>(k);
  struct One {
    tessaline_core::model::Partial p;
    std::size_t key;
    float seen;
  };
  std::vector<One> all;
  for (std::size_t k = 0; k < 68; ++k) {
    for (float seen : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}) {
      all.push_back({{100.0 + 7.0 * static_cast<double>(all.size()), 0.01, 0.5, 3.0, 0.2}, k, seen});
    }
  }
  ASSERT_GT(all.size(), 256u);  // distinct (level, target) pairs: more than the shared ramps
  tessaline_core::stream::Dampers dampers;  // pedal up: every key's damper falls
  auto render_bank = [&](std::span<const One> ones, std::vector<float>& l, std::vector<float>& r) {
    ss::Bank b(sym::StringTable{}, scale);
    for (const One& o : ones) b.add(o.p, ss::Hold::of_key(o.key), {0.9f, 1.0f, 0.3f}, o.seen, kRate);
    for (int blk = 0; blk < 2; ++blk) b.render({dampers, 0.1f, 0.001f, true}, 0, 1024, l, r);
  };
  std::vector<float> l(1024, 0.0f), r(1024, 0.0f), el(1024, 0.0f), er(1024, 0.0f);
  render_bank(all, l, r);
  for (const One& o : all) render_bank(std::span(&o, 1), el, er);
  double peak = 0.0;
  for (std::size_t k = 0; k < 1024; ++k) {
    peak = std::fmax(peak, std::fabs(el[k]));
    // The sums' order differs: single precision of a sum near 2. A wrong ramp would be off by
    // an element's 0.01 times a few percent.
    ASSERT_NEAR(l[k], el[k], 2e-5) << k;
    ASSERT_NEAR(r[k], er[k], 2e-5) << k;
  }
  EXPECT_GT(peak, 0.5);
}

}  // namespace
