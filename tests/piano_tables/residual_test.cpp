// The attack residual rendered from small tables: its length and fade, what width changes, what
// silence costs, and the band envelopes between measured keys (against tables mixed by hand).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tessaline-core/model/residual.hpp"
#include "tests/piano_tables/fixtures.hpp"

namespace {

using namespace piano_test;
using tessaline_core::residual::Residual;

Residual table(const Json& j) { return *Residual::read(j.dump()); }

double energy(const std::vector<float>& x) {
  double e = 0;
  for (float v : x) e += double(v) * v;
  return e;
}

TEST(ResidualRender, LengthFadeAndWidth) {
  const Residual t = table(residual_json());
  const auto wide = Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 7, 0.8);
  ASSERT_EQ(wide.main.size(), 19200u);
  ASSERT_EQ(wide.second.size(), 19200u);
  EXPECT_EQ(wide.main.back(), 0.0f);  // the fade ends at 0
  EXPECT_GT(energy(wide.main), 0.0);
  EXPECT_GT(energy(wide.second), 0.0);
  EXPECT_NE(wide.main, wide.second);
  // The second generator never feeds the main signal; without width there is no second one.
  const auto narrow = Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 7, 0.0);
  const auto negative = Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 7, -1.0);
  const auto full = Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 7, 1.0);
  EXPECT_EQ(narrow.main, wide.main);
  EXPECT_EQ(negative.main, wide.main);
  EXPECT_EQ(full.main, wide.main);
  EXPECT_TRUE(narrow.second.empty());
  EXPECT_TRUE(negative.second.empty());
  // The same arguments give the same signals; another seed others.
  EXPECT_EQ(Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 7, 0.8).second, wide.second);
  EXPECT_NE(Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 8, 0.8).main, wide.main);
  // Levels scale with the reference amplitude.
  const auto louder = Residual::render(t, 60, 91.0, 2.0, 1.0, 1.0, 48000.0, 7, 0.8);
  EXPECT_NEAR(energy(louder.main) / energy(wide.main), 4.0, 1e-6);
}

TEST(ResidualRender, SilenceWhenAmplitudeOrBothGainsAreZero) {
  const Residual t = table(residual_json());
  for (const auto& [a, low, high] : {std::tuple{0.0, 1.0, 1.0}, std::tuple{1.0, 0.0, 0.0}}) {
    const auto s = Residual::render(t, 60, 91.0, a, low, high, 44100.0, 3, 0.5);
    ASSERT_EQ(s.main.size(), 17640u);
    EXPECT_EQ(energy(s.main), 0.0);
    EXPECT_EQ(energy(s.second), 0.0);
  }
  // Both fixture bands lie below 500 Hz in the middle: the high gain alone makes nothing.
  EXPECT_EQ(energy(Residual::render(t, 60, 91.0, 1.0, 0.0, 1.0, 44100.0, 3, 0.5).main), 0.0);
}

TEST(ResidualRender, NoSamplesWithoutAUsableRate) {
  const Residual t = table(residual_json());
  for (const double rate : {0.0, -48000.0, double(NAN), double(INFINITY)}) {
    const auto none = Residual::render(t, 60, 91.0, 1.0, 1.0, 1.0, rate, 3, 0.5);
    EXPECT_TRUE(none.main.empty() && none.second.empty()) << rate;
  }
}

TEST(ResidualRender, BandEnvelopesBetweenKeysAreMixedLikeAHandMixedTable) {
  // Key 63 has band A louder and later, lacks band B, and has the high band, which 60 lacks.
  Json j = residual_json();
  Json upper = j["notes"]["60"];
  for (auto& layer : upper) {
    layer[kBandA] = {-4.0, 0.05, -60.0, -12.0};
    layer[kBandB] = nullptr;
  }
  upper[1][kBandHigh] = {-8.0, 0.0, -30.0, -6.0};
  j["notes"]["63"] = upper;
  // MIDI 61 at layer velocity 91: a third of the way. By hand: band A (-10, 0.02, -200, -60) to
  // (-4, 0.05, -60, -12); band B only at 60, the high band only at 63: each unscaled.
  Json mixed = residual_json();
  mixed["notes"]["60"][1][kBandA] = {-8.0, 0.03, -200.0 + 140.0 / 3.0, -44.0};
  mixed["notes"]["60"][1][kBandHigh] = {-8.0, 0.0, -30.0, -6.0};
  const auto a = Residual::render(table(j), 61, 91.0, 1.0, 1.0, 1.0, 48000.0, 11, 0.6);
  const auto b = Residual::render(table(mixed), 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 11, 0.6);
  ASSERT_EQ(a.main.size(), b.main.size());
  for (std::size_t i = 0; i < a.main.size(); ++i) {
    ASSERT_NEAR(a.main[i], b.main[i], 1e-6) << i;
    ASSERT_NEAR(a.second[i], b.second[i], 1e-6) << i;
  }
}

TEST(ResidualRender, PeakTimeZeroStartsAtThePeak) {
  // One band: at peak_time 0 the first frame already sits on the early slope, not the rise.
  Json j = residual_json();
  for (auto& layer : j["notes"]["60"]) {
    layer[kBandA] = {-10.0, 0.0, 0.0, 0.0};
    layer[kBandB] = nullptr;
  }
  Json rising = j;
  for (auto& layer : rising["notes"]["60"]) layer[kBandA] = {-10.0, 0.4, 0.0, 0.0};
  const auto flat = Residual::render(table(j), 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 5, 0.0);
  const auto rise = Residual::render(table(rising), 60, 91.0, 1.0, 1.0, 1.0, 48000.0, 5, 0.0);
  const auto head = [](const std::vector<float>& x) {
    return energy(std::vector<float>(x.begin() + 256, x.begin() + 2048));
  };
  // The rise starts 30 dB below (scaled by its remaining share): far quieter at first.
  EXPECT_GT(head(flat.main), 100.0 * head(rise.main));
}

}  // namespace
