// Levelling finished files: target reached with the true peak held, the limits of the
// allowance, silence, and a report that names the gain the delivered audio really got.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessaline-core/loudness/levelling.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/render/rendered.hpp"
#include "tests/loudness/signals.hpp"

namespace {

using namespace tessaline_core::loudness;
using loudness_test::db_to_amp;
using loudness_test::Stereo;

constexpr double kRate = 48000;

// Something like a played piece: decaying tones with noisy attacks, at a quiet engine level.
Stereo piece(std::uint64_t seed, double level_db, double seconds) {
  tessaline_core::util::SplitMix64 rng(seed);
  const auto n = static_cast<std::size_t>(seconds * kRate);
  std::vector<double> l(n, 0.0);
  std::vector<double> r(n, 0.0);
  for (double t = 0.1; t < seconds - 0.5; t += 0.25 + 0.3 * rng.uniform()) {
    const double f = 110.0 * std::pow(2.0, std::floor(rng.uniform() * 36.0) / 12.0);
    const double a = 0.3 + 0.7 * rng.uniform();
    const double pan = rng.uniform();
    const auto start = static_cast<std::size_t>(t * kRate);
    for (std::size_t i = start; i < n; ++i) {
      const double dt = static_cast<double>(i - start) / kRate;
      const double env = a * std::exp(-dt * 3.0);
      if (env < 1e-4) break;
      const double click = dt < 0.003 ? rng.gauss() * 0.1 * a : 0.0;
      const double v = env * std::sin(2.0 * std::numbers::pi * f * dt) + click;
      l[i] += v * (1.0 - pan);
      r[i] += v * pan;
    }
  }
  // Through the renderer's finishing, as the application does it.
  auto done = tessaline_core::render::finish(std::move(l), std::move(r), db_to_amp(level_db), seconds, n, 0, 0,
                                             static_cast<std::uint32_t>(kRate));
  return {std::move(done.left), std::move(done.right)};
}

TEST(Levelling, ReachesTheTargetWithTheTruePeakAtMostMinusOne) {
  for (double target : {-14.0, -16.0, -18.0}) {
    for (double level : {-30.0, -12.0}) {
      SCOPED_TRACE(std::to_string(target) + " from " + std::to_string(level));
      Stereo s = piece(42, level, 8.0);
      const std::size_t n = s.left.size();
      const double before = integrated(s.left, s.right, kRate);
      const Levelled r = level_to_at_most(s.left, s.right, kRate, target, -1.0, 12.0);
      EXPECT_EQ(r.outcome, Outcome::Reached);
      EXPECT_EQ(s.left.size(), n);
      EXPECT_EQ(s.right.size(), n);
      EXPECT_DOUBLE_EQ(r.before, before);
      EXPECT_NEAR(r.after, target, 0.05);
      EXPECT_DOUBLE_EQ(integrated(s.left, s.right, kRate), r.after);
      EXPECT_LE(true_peak_db(s.left, s.right), -1.0);
      EXPECT_DOUBLE_EQ(true_peak_db(s.left, s.right), r.peak);
      EXPECT_GE(r.most, 0.0) << r.says();
      EXPECT_LE(r.busy, 1.0);
    }
  }
}

TEST(Levelling, OutputLinesUpWithTheInput) {
  // A quiet sine needs no limiting: the output is the input times the gain, sample for sample.
  Stereo s{loudness_test::sine(kRate, 440, 0.01, 3), loudness_test::sine(kRate, 660, 0.01, 3)};
  const Stereo in = s;
  const Levelled r = level_to_at_most(s.left, s.right, kRate, -20.0, -1.0, 12.0);
  EXPECT_LT(r.most, 0.05);
  EXPECT_EQ(r.busy, 0.0);
  const float g = static_cast<float>(db_to_amp(r.gain));
  for (std::size_t i = 0; i < in.left.size(); i += 97) {
    EXPECT_NEAR(s.left[i], in.left[i] * g, 1e-6) << i;
    EXPECT_NEAR(s.right[i], in.right[i] * g, 1e-6) << i;
  }
}

TEST(Levelling, QuietFileWithHighPeaksEndsAsLoudAsItMayBe) {
  // Full-scale clicks over quiet noise: 12 dB of limiting cannot bring it to -14 LUFS.
  Stereo s{loudness_test::noise(7, 48000 * 4, db_to_amp(-50)), loudness_test::noise(8, 48000 * 4, db_to_amp(-50))};
  for (std::size_t i = 1000; i < s.left.size(); i += 20000) s.left[i] = 1.0f;
  const Levelled r = level_to_at_most(s.left, s.right, kRate, -14.0, -1.0, 12.0);
  EXPECT_EQ(r.outcome, Outcome::AtMost);
  EXPECT_LT(r.after, -20.0);
  EXPECT_LE(true_peak_db(s.left, s.right), -1.0);
  const std::string text = r.says();
  const std::string suffix = " (as loud as it goes with its peaks held to the limiter's most)";
  ASSERT_GE(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
}

TEST(Levelling, SilenceAndTooShortAreLeftAlone) {
  const std::vector<float> quiet(48000 * 2, 0.0f);
  const std::vector<float> brief = loudness_test::sine(kRate, 1000, 0.5, 0.39);
  for (const auto* src : {&quiet, &brief}) {
    std::vector<float> l = *src;
    std::vector<float> r = *src;
    const Levelled res = level_to_at_most(l, r, kRate, -14.0, -1.0, 12.0);
    EXPECT_EQ(res.outcome, Outcome::Silent);
    EXPECT_EQ(l, *src);
    EXPECT_EQ(r, *src);
  }
}

// Sine with bursts of a sign-flipping near-Nyquist pattern on the other channel: its samples
// stay under the limiter's ceiling while its inter-sample peaks rise over the target ceiling, so
// lowering the limiter ceiling never catches it and the passes run out with the peak too high.
Stereo peaks_between_samples() {
  Stereo s{loudness_test::sine(kRate, 1000, 0.05, 2), std::vector<float>(96000, 0.0f)};
  for (std::size_t c = 0; c < 10; ++c) {
    for (std::size_t j = 0; j < 64; ++j) {
      s.right[4000 + c * 9000 + j] = 0.1f * (j % 2 ? 1.0f : -1.0f) * ((j / 3) % 2 ? 1.0f : -1.0f);
    }
  }
  return s;
}

TEST(Levelling, FinalScalingHoldsThePeakAndTheReportNamesTheGainApplied) {
  Stereo s = peaks_between_samples();
  const Stereo in = s;
  const Levelled r = level_to_at_most(s.left, s.right, kRate, -14.0, -1.0, 12.0);
  ASSERT_EQ(r.peak, -1.0) << "the final scaling did not run; the case no longer shows it";
  EXPECT_LE(true_peak_db(s.left, s.right), -1.0);
  EXPECT_NEAR(true_peak_db(s.left, s.right), -1.0, 1e-3);
  // The gain the left channel really got (no limiting there: the limiter stays at 1).
  double out_energy = 0.0;
  double in_energy = 0.0;
  for (std::size_t i = 0; i < 3000; ++i) {
    out_energy += static_cast<double>(s.left[i]) * s.left[i];
    in_energy += static_cast<double>(in.left[i]) * in.left[i];
  }
  EXPECT_NEAR(r.gain, 10.0 * std::log10(out_energy / in_energy), 1e-3);
  EXPECT_NEAR(r.after, integrated(s.left, s.right, kRate), 1e-3);
  EXPECT_NEAR(r.gain, r.after - r.before, 0.01);
}

TEST(Levelling, ReportText) {
  struct Row {
    Levelled l;
    const char* want;
  };
  const Row rows[] = {
      {{-19.3, -14.0, -1.04, 5.3, 3.2, 0.12, Outcome::Reached},
       "-14.0 LUFS, true peak -1.0 dB (+5.3 dB from -19.3 LUFS; limiter up to 3.2 dB, at work 12% of the time)"},
      {{-10.26, -14.04, -3.0, -3.78, 0.049, 0.0, Outcome::Reached},
       "-14.0 LUFS, true peak -3.0 dB (-3.8 dB from -10.3 LUFS; no limiting)"},
      {{-40.0, -27.96, -1.0, 0.0, 12.0, 1.0, Outcome::AtMost},
       "-28.0 LUFS, true peak -1.0 dB (+0.0 dB from -40.0 LUFS; limiter up to 12.0 dB, at work 100% of the time)"
       " (as loud as it goes with its peaks held to the limiter's most)"},
      {{-20.0, -18.0, 0.5, 2.0, 0.05, 0.004, Outcome::Reached},
       "-18.0 LUFS, true peak +0.5 dB (+2.0 dB from -20.0 LUFS; limiter up to 0.1 dB, at work 0% of the time)"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.l.says(), r.want);
}

}  // namespace
