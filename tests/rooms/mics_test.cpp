/*
 * Feeds blocks of seven input signals through a microphone mix and checks its stereo output:
 * filter gains, balance, input weights, width, seeded reflections and the way they die away. A
 * Mics object carries filter and reflection state from call to call, so tests that compare
 * renderings build each mix anew from the same settings and seed. Signals owns the buffers and can
 * pass any piece of a block, which lets a test split the same input in different ways.
 */
#include "tessaline-core/stream/mics/mics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/random.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

using tessaline_core::stream::mics::MicLevels;
using tessaline_core::stream::mics::Mics;
constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 1024;

// The defaults, width 1 and presence 0, are the neutral values, so a call that gives only levels
// tests the microphones alone.
MicLevels only(double inside, double player, double side, double ambient, double width = 1.0,
               double presence = 0.0) {
  return MicLevels{inside, player, side, ambient, width, presence};
}

// Seven input signals and two outputs of one block.
struct Signals {
  // Inputs 0 and 1 are the main left and right, 2 and 3 the body pair, 4 a mono signal for both
  // sides, 5 and 6 the second pair.
  std::array<std::vector<float>, 7> in;
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
  Signals() { in.fill(std::vector<float>(kBlock, 0.0f)); }
  // The spans point into `in`, so they hold only while this object lives and its vectors keep
  // their size. from + n must not pass kBlock.
  std::array<std::span<const float>, 7> spans(std::size_t from = 0, std::size_t n = kBlock) const {
    std::array<std::span<const float>, 7> s;
    for (std::size_t k = 0; k < 7; ++k) s[k] = std::span(in[k]).subspan(from, n);
    return s;
  }
  // Writes only the given piece of left and right; consecutive pieces therefore build up a whole
  // block.
  void run(Mics& m, std::size_t from = 0, std::size_t n = kBlock) {
    m.process(spans(from, n), std::span(left).subspan(from, n), std::span(right).subspan(from, n));
  }
  // Draws come from the caller's generator, input after input, so successive calls with one
  // generator give different blocks.
  void noise(tessaline_core::util::SplitMix64& rng) {
    for (auto& s : in) {
      for (float& v : s) v = static_cast<float>(rng.uniform() * 2.0 - 1.0);
    }
  }
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Steady-state gain in dB (from the peak, so frequencies avoid simple ratios to the rate) of a sine at hz fed into input `input` of both channels.
double gain_db(const MicLevels& levels, double hz, std::size_t input = 0) {
  auto m = Mics::create(levels, kRate, kBlock, 1);
  EXPECT_TRUE(m);
  Signals s;
  double peak = 0.0;
  for (std::size_t b = 0; b < 12; ++b) {
    for (std::size_t j = 0; j < kBlock; ++j) {
      // Time runs on across blocks; restarting it in each block would put a phase jump into the
      // sine and spoil the steady state.
      const double t = static_cast<double>(b * kBlock + j) / kRate;
      const float v = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t));
      s.in[input][j] = v;
      // `input` must be the left of a pair (0, 2 or 5) or the mono input 4, which has no partner
      // and is simply written twice.
      s.in[input + (input == 4 ? 0 : 1)][j] = v;
    }
    s.run(*m);
    // The first ten blocks, about 213 ms, let the filters settle. The peak is then taken over the
    // last 2048 samples, and as the sine has amplitude 1 it is the gain.
    if (b >= 10) {
      for (float v : s.left) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    }
  }
  return 20.0 * std::log10(peak);
}

TEST(Mics, ReferenceSettingsMakeNoMix) {
  // A side microphone alone, with neutral width and presence, yields no mix at any of these
  // levels, since a lone level cancels out. Changing width or presence, or adding a second
  // microphone, is enough to get one.
  EXPECT_FALSE(Mics::create(only(0, 0, 1, 0), kRate, kBlock, 1));
  EXPECT_FALSE(Mics::create(only(0, 0, 0.3, 0), kRate, kBlock, 1));
  EXPECT_TRUE(Mics::create(only(0, 0, 1, 0, 0.9), kRate, kBlock, 1));
  EXPECT_TRUE(Mics::create(only(0, 0, 1, 0, 1, 2), kRate, kBlock, 1));
  EXPECT_TRUE(Mics::create(only(0.1, 0, 1, 0), kRate, kBlock, 1));

  // All levels 0: a mix with no microphone, silent.
  auto none = Mics::create(only(0, 0, 0, 0), kRate, kBlock, 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->mics().empty());
  // Noise on all inputs makes the silence below a result of the mix and not of its input.
  Signals s;
  tessaline_core::util::SplitMix64 rng(3);
  s.noise(rng);
  s.run(*none);
  EXPECT_TRUE(std::all_of(s.left.begin(), s.left.end(), [](float v) { return v == 0.0f; }));
}

TEST(Mics, ReadsTheSixSettingsFromParameters) {
  tessaline_core::params::Params p;
  EXPECT_FALSE(Mics::create(p, kRate, kBlock, 1)) << "the catalogue defaults are the reference settings";
  ASSERT_TRUE(p.set("mic_inside", 0.25));
  ASSERT_TRUE(p.set("mic_ambient", 0.5));
  ASSERT_TRUE(p.set("mic_width", 0.0));
  ASSERT_TRUE(p.set("presence", -3.0));
  auto m = Mics::create(p, kRate, kBlock, 1);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->mics().size(), 3u);  // inside, side (default 1), ambient
  EXPECT_TRUE(m->mics()[2].reflections);
  // The norm is one over the sum of the levels: 0.25 + 1 + 0.5 = 1.75, so about 0.571.
  EXPECT_FLOAT_EQ(m->norm(), static_cast<float>(1.0 / 1.75));
  tessaline_core::util::SplitMix64 rng(2);
  Signals s;
  s.noise(rng);
  s.run(*m);
  EXPECT_TRUE(same_bits(s.left, s.right)) << "mic_width 0";
}

TEST(Mics, EachMicrophoneColoursAsDesigned) {
  struct Case {
    const char* what;
    MicLevels levels;
    double hz, db;
  };
  // Each case has one microphone, whose level cancels, so the expected dB is its fixed level
  // factor plus its filter: for the player 0.6 - 1.5 = -0.9 in the treble. The flat side case
  // needs its tiny presence, because with neutral settings create returns no mix to measure.
  const Case cases[] = {
      {"inside treble shelf", only(0.3, 0, 0, 0), 14011.0, 4.0},
      {"inside bass shelf", only(0.3, 0, 0, 0), 30.0, -3.0},
      {"player treble shelf and level", only(0, 0.5, 0, 0), 16007.0, 0.6 - 1.5},
      {"player low-mid peak and level", only(0, 0.5, 0, 0), 400.0, 0.6 + 1.0},
      {"side is flat", only(0, 0, 2.0, 0, 1.0, 0.0001), 1000.0, 0.0},
      {"presence peak", only(0, 0, 1, 0, 1, 6.0), 2500.0, 6.0},
      {"presence leaves the bass", only(0, 0, 1, 0, 1, 6.0), 60.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gain_db(c.levels, c.hz), c.db, 0.3) << c.what;
  }
}

TEST(Mics, LevelsSetOnlyTheBalance) {
  // One microphone plays at its level factor whatever its level; two at the same level share.
  EXPECT_NEAR(gain_db(only(0.3, 0, 0, 0), 14000.0), gain_db(only(1.0, 0, 0, 0), 14000.0), 1e-4);
  // Equal levels give each microphone a share of one half. At 30 Hz the inside one is about 3 dB
  // down, a factor near 0.71, so the sum is about 0.5 * 0.71 + 0.5 = 0.85. Plain adding holds
  // because the two are almost in phase here.
  const double both = gain_db(only(0.5, 0, 0.5, 0), 30.0);
  const double inside = std::pow(10.0, gain_db(only(1, 0, 0, 0), 30.0) / 20.0);
  EXPECT_NEAR(std::pow(10.0, both / 20.0), 0.5 * inside + 0.5, 0.01);
}

TEST(Mics, InputsAreWeightedPerMicrophone) {
  // Inside weights: main 1, body 0.4, mono 2, second pair 1.4.
  const double main = gain_db(only(1, 0, 0, 0), 1000.0, 0);
  struct Case {
    std::size_t input;
    double weight;
  };
  for (const Case c : {Case{2, 0.4}, Case{4, 2.0}, Case{5, 1.4}}) {
    // Subtracting the main gain removes the microphone's own filter and leaves the input weight:
    // 0.4 is -7.96 dB, 2 is +6.02 dB and 1.4 is +2.92 dB.
    EXPECT_NEAR(gain_db(only(1, 0, 0, 0), 1000.0, c.input) - main, 20.0 * std::log10(c.weight), 1e-3)
        << "input " << c.input;
  }
}

TEST(Mics, WidthZeroIsMonoAndWidthScalesTheSide) {
  tessaline_core::util::SplitMix64 rng(8);
  Signals s;
  s.noise(rng);
  auto mono = Mics::create(only(0, 0, 1, 0, 0.0), kRate, kBlock, 1);
  s.run(*mono);
  EXPECT_TRUE(same_bits(s.left, s.right));

  auto wide = Mics::create(only(0, 0, 1, 0, 2.0), kRate, kBlock, 1);
  s.run(*wide);
  for (std::size_t j = 0; j < kBlock; ++j) {
    // The side microphone takes all inputs at weight 1, with the mono input in both channels.
    const float l = s.in[0][j] + s.in[2][j] + s.in[4][j] + s.in[5][j];
    const float r = s.in[1][j] + s.in[3][j] + s.in[4][j] + s.in[6][j];
    // Width scales the difference of the channels and leaves their sum. With l = 0.5 and r = 0.1,
    // width 2 gives 0.7 and -0.1: the difference doubles to 0.8, the sum stays 0.6.
    ASSERT_NEAR(s.left[j] - s.right[j], 2.0f * (l - r), 1e-5f);
    ASSERT_NEAR(s.left[j] + s.right[j], l + r, 1e-5f);
  }
}

TEST(Mics, ReflectionsFollowTheSeed) {
  auto a = Mics::create(only(0, 0, 0, 1), kRate, kBlock, 5);
  auto a2 = Mics::create(only(0, 0, 0, 1), kRate, kBlock, 5);
  auto b = Mics::create(only(0, 0, 0, 1), kRate, kBlock, 6);
  const auto& ra = *a->mics()[0].reflections;
  const auto& rb = *b->mics()[0].reflections;
  // Starts at the largest value so that the first minimum replaces it.
  std::uint64_t first = ~std::uint64_t{0};
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(ra.taps[i].delay, a2->mics()[0].reflections->taps[i].delay);
    for (const auto* r : {&ra, &rb}) {
      // At 48 kHz these bounds are 7 ms and just under 45 ms.
      EXPECT_GE(r->taps[i].delay, 336u);
      EXPECT_LE(r->taps[i].delay, 2159u);
    }
    // Takes the earliest reflection of either seed, without relying on the taps being sorted.
    first = std::min({first, ra.taps[i].delay, rb.taps[i].delay});
  }
  // Delays can reach 2159 samples, more than 2048, so a seed may need the larger ring.
  for (const auto* r : {&ra, &rb}) EXPECT_TRUE(r->ring.size() == 2048 || r->ring.size() == 4096);

  // An impulse: the two seeds agree up to the first reflection and part after it.
  Signals sa, sb;
  sa.in[0][0] = sa.in[1][0] = sb.in[0][0] = sb.in[1][0] = 1.0f;
  sa.run(*a);
  sb.run(*b);
  for (std::size_t j = 0; j < first; ++j) ASSERT_EQ(sa.left[j], sb.left[j]) << j;
  EXPECT_NE(sa.left[first], sb.left[first]);
}

TEST(Mics, ReflectionsRingOutThenRest) {
  // Must stand before the first run and live to the end of the test: subnormal numbers become
  // zero, which lets the decaying tails end in exact silence.
  tessaline_core::util::FtzGuard ftz;
  auto m = Mics::create(only(0.2, 0.2, 0.2, 0.4, 1.3, 3.0), kRate, kBlock, 9);
  tessaline_core::util::SplitMix64 rng(4);
  Signals s;
  s.noise(rng);
  s.run(*m);
  Signals quiet;
  // The longest reflection reaches past the first silent block.
  quiet.run(*m);
  quiet.run(*m);
  // This sample comes 1524 silent samples after the noise, so what is heard is a reflection with a
  // longer delay, or a filter still ringing from one.
  EXPECT_GT(std::fabs(quiet.left[500]), 1e-6f);
  EXPECT_TRUE(m->holds_sound());
  std::size_t blocks = 0;
  // The limit of 500 blocks keeps a mix that never rests from hanging the test; the check after
  // the loop then fails.
  while (m->holds_sound() && blocks < 500) {
    quiet.run(*m);
    ++blocks;
  }
  EXPECT_FALSE(m->holds_sound());
  auto below = [](const std::vector<float>& v, float limit) {
    return std::all_of(v.begin(), v.end(), [&](float x) { return std::fabs(x) <= limit; });
  };
  // Resting means inaudible, not zero: holds_sound may turn false while tiny values remain.
  EXPECT_TRUE(below(quiet.left, 1e-8f) && below(quiet.right, 1e-8f));
  // With flush-to-zero the tails reach exact silence, and the reflection ring is then skipped.
  const auto& ring = *m->mics()[3].reflections;
  for (std::size_t b = 0; b < 2000 && ring.quiet_run < ring.ring.size(); ++b) quiet.run(*m);
  // quiet_run must cover the entire ring; stopping sooner could leave an old sample for a later
  // tap to read.
  EXPECT_GE(ring.quiet_run, ring.ring.size());
  quiet.run(*m);
  // A limit of 0 accepts nothing but exact zeros.
  EXPECT_TRUE(below(quiet.left, 0.0f) && below(quiet.right, 0.0f));
}

// All four microphones, presence and width: pieces give the block's samples, the AVX2 lanes the
// portable ones, and the sound-thread call allocates nothing.
TEST(Mics, PiecesLanesAndNoAllocation) {
  const MicLevels all = only(0.3, 0.5, 0.7, 0.9, 1.4, -2.5);
  tessaline_core::util::SplitMix64 rng(11);
  std::vector<Signals> blocks(4);
  for (auto& s : blocks) s.noise(rng);
  blocks[2] = Signals();  // a silent block in the middle exercises the skips

  // Renders all blocks with a fresh mix of the same seed, each cut into `pieces`, which must add
  // up to 1024 or part of the output would be left from the block before.
  auto render = [&](bool lanes, std::initializer_list<std::size_t> pieces) {
    auto m = Mics::create(all, kRate, kBlock, 2);
    m->use_vector_lanes(lanes);
    std::vector<float> out;
    // The mix and the full output buffer are allocated before counting starts, so the inserts
    // below do not add to the count.
    out.reserve(blocks.size() * 2 * kBlock);
    sorvane_test::AllocationCount count;
    for (auto& s : blocks) {
      std::size_t at = 0;
      for (std::size_t p : pieces) {
        s.run(*m, at, p);
        at += p;
      }
      out.insert(out.end(), s.left.begin(), s.left.end());
      out.insert(out.end(), s.right.begin(), s.right.end());
    }
    EXPECT_EQ(count.count(), 0u);
    return out;
  };
  const auto whole = render(false, {1024});
  EXPECT_TRUE(same_bits(render(false, {100, 7, 1, 300, 616}), whole));
  // Skipping here, after the portable comparison, keeps that check on machines without AVX2.
  if (!tessaline_core::stream::mics::avx2_available()) GTEST_SKIP() << "no AVX2 here";
  EXPECT_TRUE(same_bits(render(true, {1024}), whole));
  // 13, 1 and 1002 are not multiples of the eight floats in an AVX2 register, so leftover samples
  // are exercised as well.
  EXPECT_TRUE(same_bits(render(true, {13, 1, 8, 1002}), whole));
}

TEST(Mics, EmptyCallChangesNothing) {
  tessaline_core::util::SplitMix64 rng(12);
  Signals s;
  s.noise(rng);
  auto a = Mics::create(only(0.3, 0, 0, 0.5), kRate, kBlock, 2);
  auto b = Mics::create(only(0.3, 0, 0, 0.5), kRate, kBlock, 2);
  s.run(*a);
  const auto first = s.left;
  s.run(*b);
  // Only `a` gets the empty call between two equal blocks. Had it moved a filter or the reflection
  // ring, the second block of `a` would differ from that of `b`.
  a->process(s.spans(0, 0), {}, {});
  s.run(*a);
  const auto after_empty = s.left;
  s.run(*b);
  EXPECT_TRUE(same_bits(after_empty, s.left));
}

}  // namespace

namespace {

// All four microphones with width and presence, over calls of several lengths and then silence
// (the reflections and filters ringing out): output samples of a separate, plainly written
// rendering in 32-bit arithmetic.
TEST(Mics, MatchesAnIndependentRendering) {
  // The first four calls carry noise, 2353 samples in all, and the last three silence. The wanted
  // positions count from the start of the stream: 1328 is the last sample of the five-sample call,
  // and 2400 and 3000 lie in the ringing tail.
  const std::size_t lengths[] = {1024, 300, 5, 1024, 1024, 1024, 1024};
  const std::pair<std::size_t, std::array<float, 2>> want[] = {
      {0, {0.480077356f, -0.69207716f}},       {500, {-0.00940720737f, -0.31444931f}},
      {1023, {-0.0857010633f, -0.357785225f}}, {1300, {0.0750429258f, 0.634963989f}},
      {1328, {0.683603168f, 0.244681761f}},    {2400, {-0.0874324664f, -0.0978626162f}},
      {3000, {0.0648423731f, -0.149416834f}},
  };
  for (const bool lanes : {false, true}) {
    auto m = Mics::create(only(0.3, 0.5, 0.7, 0.9, 1.3, 2.0), kRate, kBlock, 7);
    ASSERT_TRUE(m);
    m->use_vector_lanes(lanes);
    // Created anew in each pass, so both kinds of lanes hear the same noise.
    tessaline_core::util::SplitMix64 rng(42);
    std::vector<float> left, right;
    for (std::size_t b = 0; b < std::size(lengths); ++b) {
      const std::size_t n = lengths[b];
      std::array<std::vector<float>, 7> in;
      for (auto& s : in) {
        s.resize(n);
        for (float& v : s) v = b < 4 ? static_cast<float>(rng.uniform() - 0.5) : 0.0f;
      }
      std::array<std::span<const float>, 7> spans;
      for (std::size_t k = 0; k < 7; ++k) spans[k] = in[k];
      std::vector<float> l(n), r(n);
      m->process(spans, l, r);
      left.insert(left.end(), l.begin(), l.end());
      right.insert(right.end(), r.begin(), r.end());
    }
    for (const auto& [at, lr] : want) {
      EXPECT_FLOAT_EQ(left[at], lr[0]) << at << (lanes ? " lanes" : "");
      EXPECT_FLOAT_EQ(right[at], lr[1]) << at << (lanes ? " lanes" : "");
    }
  }
}

}  // namespace
