/*
 * Checks the modal body responses step by step, from one decaying mode up to the finished response
 * of either side. modal_ir is held against closed-form and group-by-group sums, body_modes against
 * the ranges and trends of its draws, and body_ir with body_ir_side against length, unit energy
 * and the likeness of the two sides. Comparisons are bit for bit where a result must repeat, and
 * within a tolerance where the expected value is worked out another way.
 */
#include "tessaline-core/dsp/body_response.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

using tessaline_core::dsp::body_ir;
using tessaline_core::dsp::body_ir_side;
using tessaline_core::dsp::body_modes;
using tessaline_core::dsp::modal_ir;
using tessaline_core::model::Partial;

// Sum of squares. The 0.0 start makes the sum run in double; an integer 0 would truncate at each
// step.
double energy(const std::vector<double>& v) { return std::inner_product(v.begin(), v.end(), v.begin(), 0.0); }

// Compares bit patterns, so 0.0 and -0.0 differ. The size check comes first because std::equal
// reads `b` as far as `a` reaches.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
           return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
         });
}

TEST(ModalRender, OneModeIsADecayingSine) {
  // damp is large yet absent from the expected formula below, so the test fails if modal_ir lets
  // it act on the sound.
  const Partial m{.freq = 440.0, .amp = 0.7, .decay = 3.0, .damp = 99.0, .phase = 0.4};
  const double fs = 48000.0;
  const auto ir = modal_ir(std::span(&m, 1), 4800, fs);
  ASSERT_EQ(ir.size(), 4800u);
  for (std::size_t i = 0; i < ir.size(); ++i) {
    const double t = static_cast<double>(i) / fs;
    const double want = 0.7 * std::exp(-3.0 * t) * std::sin(2.0 * std::numbers::pi * 440.0 * t + 0.4);
    ASSERT_NEAR(ir[i], want, 1e-10) << "sample " << i;
  }
}

TEST(ModalRender, ModeStopsAtTheFirstCheckBelowMinus100dB) {
  // Falls 100 dB after ln(1e5) / 200 s = 2763 samples; the next check is after sample 3072.
  const Partial fast{.freq = 1000.0, .amp = 1.0, .decay = 200.0, .damp = 0.0, .phase = 0.3};
  const auto ir = modal_ir(std::span(&fast, 1), 8000, 48000.0);
  // At sample 3072 the envelope is exp(-200 * 3072 / 48000) = exp(-12.8), about 2.8e-6: small but
  // still sounding. From 3073 on the output must be exactly zero.
  EXPECT_NE(ir[3072], 0.0);
  EXPECT_TRUE(std::all_of(ir.begin() + 3073, ir.end(), [](double v) { return v == 0.0; }));

  // With decay 0 the level never falls, so the mode must last to the final sample.
  const Partial held{.freq = 1000.0, .amp = 1.0, .decay = 0.0, .damp = 0.0, .phase = 0.3};
  EXPECT_NE(modal_ir(std::span(&held, 1), 8000, 48000.0).back(), 0.0);

  const Partial silent{.freq = 1000.0, .amp = 0.0, .decay = 1.0, .damp = 0.0, .phase = 0.3};
  const auto quiet = modal_ir(std::span(&silent, 1), 2000, 48000.0);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](double v) { return v == 0.0; }));
}

// The sum is fixed by the groups of 32, whatever the number of worker threads.
TEST(ModalRender, SumIsTheGroupSumsInGroupOrder) {
  // 150 modes make four groups of 32 and a last one of 22, so the short group is covered too.
  const auto modes = body_modes(150, 0.5, 1.2, 0.5, 77);
  const std::size_t n = 6000;
  const auto all = modal_ir(modes, n, 44100.0);
  std::vector<double> want(n, 0.0);
  for (std::size_t first = 0; first < modes.size(); first += 32) {
    const auto group = std::span(modes).subspan(first, std::min<std::size_t>(32, modes.size() - first));
    const auto part = modal_ir(group, n, 44100.0);
    // Floating-point addition depends on its order, so the bits match only if the groups are added
    // in this same sequence.
    for (std::size_t i = 0; i < n; ++i) want[i] += part[i];
  }
  EXPECT_TRUE(same_bits(all, want));
  EXPECT_TRUE(same_bits(all, modal_ir(modes, n, 44100.0)));
}

TEST(BodyModes, SpreadLogarithmicallyWithShorterRingsUpHigh) {
  struct Case {
    double lowness, f_lo;
  };
  for (const Case c : {Case{0.0, 105.0}, Case{1.0, 45.0}}) {
    SCOPED_TRACE(c.lowness);
    const double ring = 2.0;
    auto modes = body_modes(4000, c.lowness, ring, 0.8, 5);
    ASSERT_EQ(modes.size(), 4000u);
    for (const Partial& m : modes) {
      ASSERT_GE(m.freq, c.f_lo);
      ASSERT_LT(m.freq, 6000.0);
      ASSERT_GT(m.amp, 0.0);
      ASSERT_EQ(m.damp, 0.0);
      ASSERT_GE(m.phase, 0.0);
      ASSERT_LT(m.phase, 2.0 * std::numbers::pi);
      // Ring time between 70 % and 130 % of the line from `ring` at f_lo to ring / 10 at 6 kHz.
      const double line = ring * std::pow(10.0, -std::log(m.freq / c.f_lo) / std::log(6000.0 / c.f_lo));
      // A fall of 60 dB is a factor of 1000, and ln(1000) = 6.9078. For f_lo 45 and ring 2 the
      // line gives 2 s at 45 Hz, 0.63 s at 520 Hz and 0.2 s at 6 kHz.
      const double t60 = 6.9078 / m.decay;
      ASSERT_GE(t60, 0.7 * line * (1 - 1e-12));
      ASSERT_LE(t60, 1.3 * line * (1 + 1e-12));
    }
    std::sort(modes.begin(), modes.end(), [](const Partial& a, const Partial& b) { return a.freq < b.freq; });
    // Once sorted, index 2000 of 4000 is the median. A logarithmic spread puts it at the geometric
    // mean of the limits: about 520 Hz for 45 Hz and 794 Hz for 105 Hz.
    EXPECT_NEAR(modes[2000].freq / std::sqrt(c.f_lo * 6000.0), 1.0, 0.05);
  }
  // The roll-off only lowers the bass: the same draws, the level below 100 Hz cut more.
  const auto flat = body_modes(50, 1.0, 1.0, 0.0, 9);
  const auto cut = body_modes(50, 1.0, 1.0, 2.0, 9);
  for (std::size_t k = 0; k < flat.size(); ++k) {
    // Equal frequencies show that mode k is the same draw in both lists; only then does the ratio
    // of levels mean anything.
    EXPECT_EQ(flat[k].freq, cut[k].freq);
    const double ratio = cut[k].amp / flat[k].amp;
    // With roll-off 2 a mode at 100 Hz keeps (1 + 1)^-2 = 0.25 of its level, and one at 1000 Hz
    // about 0.98.
    EXPECT_NEAR(ratio, std::pow(1.0 + std::pow(100.0 / flat[k].freq, 2), -2.0), 1e-12);
  }
}

TEST(BodyResponse, UnitEnergyOverTheRingLength) {
  struct Case {
    double fs, ring;
    std::size_t length;
  };
  // The lengths fit twice the ring time but at least 0.6 s: 2 s gives 96000 samples, while rings
  // of 0.1 s and 0.25 s both get 0.6 s, 28800 and 26460 samples.
  for (const Case c : {Case{48000.0, 1.0, 96000}, Case{48000.0, 0.1, 28800}, Case{44100.0, 0.25, 26460}}) {
    SCOPED_TRACE(c.ring);
    const auto ir = body_ir(c.fs, 60, 0.5, c.ring, 0.5, 3);
    ASSERT_EQ(ir.size(), c.length);
    EXPECT_NEAR(energy(ir), 1.0, 1e-12);
    // Without modes there is no energy to scale to 1. The response keeps its length and stays
    // zero; a NaN from a division by zero would fail here.
    const auto none = body_ir(c.fs, 0, 0.5, c.ring, 0.5, 3);
    ASSERT_EQ(none.size(), c.length);
    EXPECT_EQ(energy(none), 0.0);
  }
  EXPECT_TRUE(same_bits(body_ir(48000.0, 40, 0.3, 0.8, 0.5, 11), body_ir(48000.0, 40, 0.3, 0.8, 0.5, 11)));
  EXPECT_FALSE(same_bits(body_ir(48000.0, 40, 0.3, 0.8, 0.5, 11), body_ir(48000.0, 40, 0.3, 0.8, 0.5, 12)));
}

TEST(BodyResponse, OtherSideIsADecorrelatedCopyGrowingWithSpread) {
  const double fs = 48000.0;
  const auto plain = body_ir(fs, 80, 0.5, 0.5, 0.5, 21);
  struct Same {
    std::size_t side;
    double spread;
  };
  // Side 0 ignores the spread, and side 1 with a zero, negative or NaN spread must fall back to
  // the plain response.
  for (const Same c : {Same{0, 1.0}, Same{1, 0.0}, Same{1, -0.5}, Same{1, std::nan("")}}) {
    EXPECT_TRUE(same_bits(body_ir_side(fs, 80, 0.5, 0.5, 0.5, 21, c.side, c.spread), plain))
        << c.side << " " << c.spread;
  }
  // Both responses have unit energy, so their inner product is the correlation itself. The checks
  // are EXPECT because ASSERT cannot be used in a function that returns a value.
  auto correlation = [&](double spread) {
    const auto other = body_ir_side(fs, 80, 0.5, 0.5, 0.5, 21, 1, spread);
    EXPECT_EQ(other.size(), plain.size());
    EXPECT_NEAR(energy(other), 1.0, 1e-12);
    return std::inner_product(plain.begin(), plain.end(), other.begin(), 0.0);
  };
  const double slight = correlation(0.05);
  const double full = correlation(1.0);
  EXPECT_GT(slight, 0.95);
  EXPECT_LT(slight, 1.0);
  EXPECT_LT(full, 0.5);
}

}  // namespace

namespace {

// Samples of a separate, plainly written rendering of the same modes (and of the other side's
// changes to them): the draws, their order and the formulas all show here.
TEST(BodyResponse, MatchesAnIndependentRendering) {
  struct Case {
    std::size_t side;
    double spread;
    std::array<double, 5> want;  // at samples 0, 1, 100, 1000, 5000
  };
  const Case cases[] = {
      {0, 0.0, {0.10123380454264108, 0.090819929838207733, 0.05422489112144431, -0.0036996776361642798,
                -7.3678119450752581e-08}},
      {1, 0.6, {0.16526222630557663, 0.10621634314149797, 0.015331544330616299, -0.0027184902319257916,
                -7.8535053146757235e-08}},
  };
  const std::size_t at[] = {0, 1, 100, 1000, 5000};
  for (const Case& c : cases) {
    // Twice the ring of 0.4 s at 8000 Hz gives the 6400 samples.
    const auto ir = body_ir_side(8000, 70, 0.5, 0.4, 1.0, 3, c.side, c.spread);
    ASSERT_EQ(ir.size(), 6400u);
    for (std::size_t k = 0; k < 5; ++k) {
      // The tolerance scales with the value, so the last sample, near 1e-7, is held as tightly as
      // the first.
      EXPECT_NEAR(ir[at[k]], c.want[k], 1e-12 * std::abs(c.want[k])) << "side " << c.side << " at " << at[k];
    }
  }
}

}  // namespace
