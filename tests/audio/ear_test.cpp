// The ear model against known signals: tones of known level and frequency, band frames built by
// hand, and lists matched to each other by known gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "tessaline-core/ear/bands.hpp"
#include "tessaline-core/ear/loudness.hpp"
#include "tessaline-core/ear/tables.hpp"

namespace {

namespace ear = tessaline_core::ear;

constexpr double kFullScale = 2505936168.1363525;  // 93.99 dB

std::vector<float> tone(double hz, double amplitude, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0));
  return v;
}

double total(const ear::BandFrame& f) {
  double s = 0.0;
  for (double v : f) s += v;
  return s;
}

std::size_t loudest(const ear::BandFrame& f) {
  return static_cast<std::size_t>(std::max_element(f.begin(), f.end()) - f.begin());
}

TEST(EarTables, BandsWindowAndCentresAreAsBuilt) {
  const auto& t = ear::tables();
  EXPECT_NEAR(t.window_power, 1535.625, 1e-9);
  EXPECT_EQ(t.window[0], 0.0);
  EXPECT_NEAR(t.window[4095], 0.0, 1e-15);
  // Band 0 holds bins 0 to 2; every band holds at least one bin, in rising order; from 1206
  // (14132.8 Hz) up everything is band 95.
  for (std::size_t i : {0, 1, 2}) EXPECT_EQ(t.bin_band[i], 0u) << i;
  EXPECT_EQ(t.bin_band[3], 1u);
  EXPECT_LT(t.bin_band[1205], 95u);
  EXPECT_EQ(t.bin_band[1206], 95u);
  EXPECT_EQ(t.bin_band[2048], 95u);
  std::vector<int> bins_in(ear::kBands, 0);
  for (std::size_t i = 0; i < ear::kBins; ++i) {
    ++bins_in[t.bin_band[i]];
    if (i > 0) {
      EXPECT_GE(t.bin_band[i], t.bin_band[i - 1]);
    }
  }
  for (std::size_t k = 0; k < ear::kBands; ++k) EXPECT_GE(bins_in[k], 1) << k;
  EXPECT_NEAR(t.band_centre_khz[0] * 1000.0, 49.1, 0.05);
  EXPECT_NEAR(t.band_centre_khz[95] * 1000.0, 19889.3, 0.05);
  // Nothing below 20 Hz is heard.
  EXPECT_EQ(t.bin_weight[0], 0.0);
  EXPECT_EQ(t.bin_weight[1], 0.0);
  EXPECT_GT(t.bin_weight[2], 0.0);
}

TEST(EarBands, FrameCountsFollowTheShorterChannel) {
  struct Case {
    std::size_t left, right, frames;
  };
  for (Case c : {Case{4095, 8000, 0}, Case{4096, 4096, 1}, Case{6143, 6143, 1}, Case{6144, 6144, 2},
                 Case{10000, 6144, 2}, Case{6144, 48000, 2}, Case{0, 0, 0}}) {
    const std::vector<float> l(c.left, 0.1f), r(c.right, 0.1f);
    EXPECT_EQ(ear::bands(l, r).size(), c.frames) << c.left << " " << c.right;
  }
}

TEST(EarBands, TonesAreWeightedByTheEarCurveAndLandInTheirBand) {
  // A sine of amplitude A carries A^2 in these units before weighting, times full scale.
  struct Case {
    double hz, weight_db, tolerance_db;
  };
  const auto& t = ear::tables();
  const std::vector<float> silence(8192, 0.0f);
  for (Case c : {Case{100.0, -11.47, 0.1}, Case{1000.0, -1.55, 0.01}, Case{3300.0, 5.68, 0.01}}) {
    SCOPED_TRACE(c.hz);
    const auto frames = ear::bands(tone(c.hz, 0.25, 8192), silence);
    ASSERT_EQ(frames.size(), 3u);
    const double db = 10.0 * std::log10(total(frames[1]) / (0.25 * 0.25 * kFullScale));
    EXPECT_NEAR(db, c.weight_db, c.tolerance_db);
    const auto bin = static_cast<std::size_t>(std::lround(c.hz / 11.71875));
    EXPECT_EQ(loudest(frames[1]), t.bin_band[bin]);
  }
  // Everything from 14132.8 Hz up adds into the last band.
  // (Higher up the weight falls so far that window leakage from lower bins outweighs the tone.)
  for (double hz : {14200.0, 16000.0}) {
    const auto frames = ear::bands(tone(hz, 0.25, 4096), silence);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GT(frames[0][95], 0.999 * total(frames[0])) << hz;
  }
}

TEST(EarBands, ChannelsAddAndTheFramesFollowTheSignal) {
  // A tone that starts after the first frame: frame 0 silent, the right channel alone doubles it
  // when it carries the same tone.
  std::vector<float> late(4096 + 2048 * 3, 0.0f);
  const auto t = tone(1000.0, 0.5, late.size());
  for (std::size_t i = 4096; i < late.size(); ++i) late[i] = t[i];
  const std::vector<float> silence(late.size(), 0.0f);
  const auto one = ear::bands(late, silence);
  const auto both = ear::bands(late, late);
  const auto right = ear::bands(silence, late);
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(total(one[0]), 0.0);
  EXPECT_GT(total(one[1]), 0.0);
  for (std::size_t f = 0; f < one.size(); ++f)
    for (std::size_t k = 0; k < ear::kBands; ++k) {
      EXPECT_NEAR(both[f][k], 2.0 * one[f][k], 1e-12 * one[f][k] + 1e-300);
      EXPECT_EQ(right[f][k], one[f][k]);
    }
}

TEST(EarBands, ThreadsBuildingTheTablesTogetherAgree) {
  // ctest runs each test in its own process, so this is the first use of the tables and the plan.
  const auto l = tone(440.0, 0.3, 20000), r = tone(2500.0, 0.2, 20000);
  std::vector<std::vector<ear::BandFrame>> results(6);
  std::vector<std::thread> threads;
  for (auto& res : results) threads.emplace_back([&] { res = ear::bands(l, r); });
  for (auto& th : threads) th.join();
  for (const auto& res : results) EXPECT_EQ(res, results[0]);
}

ear::BandFrame single(std::size_t band, double value) {
  ear::BandFrame f{};
  f[band] = value;
  return f;
}

TEST(EarLoudness, PowerLawAboveTheThresholdAndQuietFramesLeftOut) {
  const double c = std::pow(10.0, 0.8 * 0.23);
  EXPECT_EQ(ear::loudness({}, 0.0), 0.0);
  EXPECT_EQ(ear::loudness_exact({}, 0.0), 0.0);
  ear::BandFrame at_threshold;
  at_threshold.fill(6.309573444801933);
  const std::vector<ear::BandFrame> quiet = {at_threshold, single(10, 3.0)};
  EXPECT_EQ(ear::loudness(quiet, 0.0), 0.0);

  const std::vector<ear::BandFrame> one = {single(30, 1e6)};
  EXPECT_NEAR(ear::loudness(one, 0.0), 0.25 * (std::pow(1e6, 0.23) - c), 1e-12);
  EXPECT_NEAR(ear::loudness(one, 10.0), 0.25 * (std::pow(1e7, 0.23) - c), 1e-12);

  // Frames at or below a quarter of the loudest are not in the mean.
  const double loud = 0.25 * (std::pow(1e8, 0.23) - c);
  const double mid = 0.25 * (std::pow(1e6, 0.23) - c);  // above a quarter of `loud`
  const double soft = 0.25 * (std::pow(1e2, 0.23) - c);  // below it
  ASSERT_GT(mid, 0.25 * loud);
  ASSERT_LT(soft, 0.25 * loud);
  const std::vector<ear::BandFrame> mixed = {single(5, 1e8), single(50, 1e2), single(70, 1e6), single(1, 0.0)};
  EXPECT_NEAR(ear::loudness(mixed, 0.0), (loud + mid) / 2.0, 1e-12);
}

TEST(EarLoudness, SpreadingFollowsTheMaskingSlopes) {
  // One band of 10^6 (60 dB) at band 40: upwards at 24 + 0.23 / centre - 12 dB per Bark,
  // downwards at 27 dB per Bark, a quarter Bark per band.
  const std::size_t k = 40;
  const double value = 1e6;
  const double centre = ear::tables().band_centre_khz[k];
  const double up = std::pow(10.0, -(24.0 + 0.23 / centre - 0.2 * 60.0) * 0.25 / 10.0);
  double sum = 0.0;
  for (std::size_t j = 0; j < ear::kBands; ++j) {
    const double v = j >= k ? value * std::pow(up, static_cast<double>(j - k))
                            : value * std::pow(0.21134890398366465, static_cast<double>(k - j));
    sum += std::pow(std::fmax(v, 6.309573444801933), 0.23) - 1.5275660582380728;
  }
  const std::vector<ear::BandFrame> one = {single(k, value)};
  EXPECT_NEAR(ear::loudness_exact(one, 0.0), 0.25 * sum, 1e-9);
  // The gain is applied before spreading, so the slope follows the raised level.
  EXPECT_NEAR(ear::loudness_exact(std::vector<ear::BandFrame>{single(k, value * 100.0)}, 0.0),
              ear::loudness_exact(one, 20.0), 1e-9);
  // A quiet band spreads less far upwards than a loud one (its slope is steeper), at least 4 dB
  // per Bark however loud.
  EXPECT_GT(ear::loudness_exact(one, 0.0), ear::loudness(one, 0.0));
}

TEST(EarMatch, GainsComeOutOfTheBisection) {
  const auto l = tone(500.0, 0.05, 48000), r = tone(3000.0, 0.04, 48000);
  const auto a = ear::bands(l, r);
  auto scaled = [&](double db) {
    auto b = a;
    for (auto& f : b)
      for (double& v : f) v *= std::pow(10.0, db / 10.0);
    return b;
  };
  const double step = 20.0 / std::pow(2.0, 19);
  EXPECT_EQ(ear::gain_to_match_exact(a, a), step);
  EXPECT_NEAR(ear::gain_to_match_exact(a, scaled(10.0)), 10.0, 2 * step);
  EXPECT_NEAR(ear::gain_to_match_exact(a, scaled(-23.5)), -23.5, 2 * step);
  EXPECT_EQ(ear::gain_to_match_exact(a, scaled(55.0)), 40.0 - step);
  EXPECT_EQ(ear::gain_to_match_exact(a, scaled(-55.0)), -40.0 + step);

  // Real signals: the same tones at twice the amplitude are 6.02 dB louder.
  const auto louder = ear::bands(tone(500.0, 0.1, 48000), tone(3000.0, 0.08, 48000));
  EXPECT_NEAR(ear::gain_to_match_exact(a, louder), 20.0 * std::log10(2.0), 1e-3);
  EXPECT_NEAR(ear::gain_to_match_exact(louder, a), -20.0 * std::log10(2.0), 1e-3);
}

}  // namespace
