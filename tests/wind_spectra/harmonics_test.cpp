// The harmonic analysis against tones whose harmonic levels are known exactly.
#include "harmonics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace ws = wind_spectra;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr double kLevels[12] = {-6, 0, -20, -3, -40, -12, -25, -9, -50, -18, -30, -15};

// A tone of 12 harmonics at kLevels dB, `cents` off the nominal pitch, with a vibrato of
// `vib_cents` at 5 Hz.
std::vector<float> tone(double f0, double cents, double vib_cents, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = f0 * std::exp2((cents + vib_cents * std::sin(2 * kPi * 5 * t)) / 1200.0);
    phase += f / kRate;
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += std::pow(10.0, kLevels[h - 1] / 20.0) * std::sin(2 * kPi * h * phase);
    x[i] = static_cast<float>(0.25 * v);
  }
  return x;
}

TEST(HarmonicAnalysis, MeasuresEachHarmonicOfASharpTone) {
  struct Case {
    double f0, cents, vib_cents, tolerance_db;
  };
  // Steady and off pitch; with vibrato the peaks smear a little within a frame.
  for (const Case c : {Case{220.0, 15.0, 0.0, 0.1}, Case{110.0, -20.0, 0.0, 0.1}, Case{440.0, 0.0, 6.0, 0.6}}) {
    SCOPED_TRACE(c.f0);
    const auto x = tone(c.f0, c.cents, c.vib_cents, 1.2);
    const auto a = ws::analyse_harmonics(x, kRate, c.f0, 20000.0);
    const ws::Levels rel = ws::relative_to_strongest(a.levels);
    for (std::size_t h = 0; h < 12; ++h) EXPECT_NEAR(rel[h], kLevels[h], c.tolerance_db) << "harmonic " << h + 1;
    EXPECT_LT(rel[12], -80.0);  // nothing where the tone has nothing
    EXPECT_NEAR(1200.0 * std::log2(a.pitch_hz / c.f0), c.cents, 1.0);
    EXPECT_NEAR(a.levels[1], 20.0 * std::log10(0.25), 0.2);  // full-scale amplitude
  }
}

TEST(HarmonicAnalysis, HarmonicsAboveTheTopAndTooShortSpansAreNotMeasured) {
  const auto x = tone(1000.0, 0.0, 0.0, 0.5);
  const auto a = ws::analyse_harmonics(x, kRate, 1000.0, 5500.0);
  EXPECT_FALSE(std::isnan(a.levels[4]));
  EXPECT_TRUE(std::isnan(a.levels[5]));
  const auto short_span = ws::analyse_harmonics(std::span<const float>(x).first(1000), kRate, 1000.0, 20000.0);
  EXPECT_TRUE(std::isnan(short_span.levels[0]));
  EXPECT_TRUE(std::isnan(short_span.pitch_hz));
}

TEST(HarmonicAnalysis, MeanDifferenceIsRelativeToEachStrongestAndFloored) {
  ws::Levels a, b;
  a.fill(std::nan(""));
  b.fill(std::nan(""));
  // b is a 10 dB louder copy of a but for harmonic 3 (4 dB weaker), harmonic 4 (both far below
  // the floor) and harmonic 5 (measured on one side only).
  const double la[5] = {0, -6, -10, -80, -3}, lb[5] = {10, 4, -4, -95, 0};
  for (std::size_t h = 0; h < 4; ++h) {
    a[h] = la[h];
    b[h] = lb[h];
  }
  a[4] = la[4];
  EXPECT_NEAR(ws::mean_difference_db(a, b, 12, -60.0), 4.0 / 4.0, 1e-12);
  EXPECT_NEAR(ws::mean_difference_db(a, b, 2, -60.0), 0.0, 1e-12);
  ws::Levels none;
  none.fill(std::nan(""));
  EXPECT_TRUE(std::isnan(ws::mean_difference_db(a, none, 12, -60.0)));
}

}  // namespace
