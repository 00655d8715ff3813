// The output equaliser, measured: sine tones through process() against the requested gains, the
// design loop's outcome, silence handling and the real-time contract.
#include "tessaline-core/eq/eq.hpp"
#include "tessaline-core/params/params.hpp"
#include "tests/support/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tessaline_core::eq::BANDS;
using tessaline_core::eq::Eq;
using tessaline_core::eq::kBandCount;
using tessaline_core::eq::Section;
using Gains = std::array<double, kBandCount>;

constexpr std::array<double, kBandCount> kMeasureAt = {40, 125, 250, 500, 1000, 2000, 4000, 12000};

double cascade_db(const Eq& eq, double freq, double rate) {
  double sum = 0;
  for (const Section& s : eq.sections()) sum += s.response_db(freq, rate);
  return sum;
}

// Gain in dB of the equaliser for a steady sine, from a least-squares fit of the settled output
// (after one second) to sine and cosine at the tone's frequency, on both channels.
double measured_db(Eq eq, double freq, double rate) {
  const std::size_t n = static_cast<std::size_t>(2 * rate);
  std::vector<float> left(n), right(n);
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    right[i] = -left[i];
  }
  for (std::size_t at = 0; at < n; at += 1024) {
    const std::size_t len = std::min<std::size_t>(1024, n - at);
    eq.process(std::span(left).subspan(at, len), std::span(right).subspan(at, len));
  }
  auto fit = [&](const std::vector<float>& y) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = n / 2; i < n; ++i) {
      const double ph = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
      const double s = std::sin(ph), c = std::cos(ph);
      ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return 20 * std::log10(std::hypot(a, b) / 0.25);
  };
  const double l = fit(left), r = fit(right);
  EXPECT_NEAR(l, r, 1e-6);
  return l;
}

struct Setting {
  const char* name;
  Gains gains;
  double rate;
  double tolerance_db;  // at the measuring frequencies
};

const Setting kSettings[] = {
    {"2k +6", {0, 0, 0, 0, 0, 6, 0, 0}, 48000, 0.02},
    {"bass shelf -9", {-9, 0, 0, 0, 0, 0, 0, 0}, 48000, 0.02},
    {"air shelf +8 at 44.1k", {0, 0, 0, 0, 0, 0, 0, 8}, 44100, 0.02},
    {"smile", {6, 3, 0, -2, -3, 0, 3, 6}, 48000, 0.02},
    {"every band +12", {12, 12, 12, 12, 12, 12, 12, 12}, 96000, 0.05},
    {"alternating 4", {4, -4, 4, -4, 4, -4, 4, -4}, 48000, 0.03},
};

TEST(EqResponse, MeasuredToneGainsMatchTheRequestAtTheBandFrequencies) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    const auto eq = Eq::with_gains(s.gains, s.rate);
    ASSERT_TRUE(eq.has_value());
    for (std::size_t j = 0; j < kBandCount; ++j) {
      SCOPED_TRACE(BANDS[j].name);
      // The cascade's own response meets the request, and the running filter delivers it.
      EXPECT_NEAR(cascade_db(*eq, kMeasureAt[j], s.rate), s.gains[j], s.tolerance_db);
      EXPECT_NEAR(measured_db(*eq, kMeasureAt[j], s.rate), s.gains[j], s.tolerance_db + 0.005);
    }
    // Between the measuring points too the filter runs as designed.
    for (double f : {90.0, 700.0, 3000.0, 7000.0}) {
      EXPECT_NEAR(measured_db(*eq, f, s.rate), cascade_db(*eq, f, s.rate), 0.005) << f << " Hz";
    }
  }
}

TEST(EqDesign, SingleBandIsCorrectedForItsNeighboursOverlap) {
  const auto eq = Eq::with_gains({0, 0, 0, 0, 0, 6, 0, 0}, 48000);
  ASSERT_TRUE(eq.has_value());
  ASSERT_EQ(eq->sections().size(), kBandCount);  // the counter-gains keep every band
  // A peaking section's response at its centre is its own gain.
  auto own = [&](std::size_t band) { return eq->sections()[band].response_db(BANDS[band].freq, 48000); };
  EXPECT_NEAR(own(5), 7.8, 0.1);
  EXPECT_NEAR(own(4), -2.7, 0.1);
  EXPECT_NEAR(own(6), -2.5, 0.1);
  EXPECT_LT(std::abs(own(3)), std::abs(own(4)));
  EXPECT_NEAR(cascade_db(*eq, 2000, 48000), 6.0, 0.01);
  for (std::size_t j : {0, 1, 2, 3, 4, 6, 7}) EXPECT_NEAR(cascade_db(*eq, kMeasureAt[j], 48000), 0.0, 0.01) << j;
}

TEST(EqDesign, WorkingGainsStayWithin24dB) {
  // Neighbours asking for opposite extremes drive the loop hardest.
  const auto eq = Eq::with_gains({12, -12, 12, -12, 12, -12, 12, -12}, 48000);
  ASSERT_TRUE(eq.has_value());
  ASSERT_EQ(eq->sections().size(), kBandCount);
  for (std::size_t band = 1; band + 1 < kBandCount; ++band) {
    const double g = eq->sections()[band].response_db(BANDS[band].freq, 48000);
    EXPECT_LE(std::abs(g), 24.0 + 1e-9) << band;
  }
}

TEST(EqDesign, FrequenciesAreLimitedBelowNyquist) {
  // At 8 kHz every frequency above 3600 Hz is taken as 3600 Hz, where the peak then sits.
  const Section peak(6, 6.0, 8000);
  EXPECT_NEAR(peak.response_db(3600, 8000), 6.0, 1e-9);
  EXPECT_DOUBLE_EQ(peak.response_db(4000, 8000), peak.response_db(3600, 8000));
  EXPECT_GT(peak.response_db(3600, 8000), peak.response_db(3000, 8000));
  const Section shelf(7, 6.0, 8000);
  EXPECT_TRUE(std::isfinite(shelf.b0) && std::isfinite(shelf.a1) && std::isfinite(shelf.a2));
  EXPECT_NEAR(shelf.response_db(3600, 8000), 3.0, 0.01);  // a shelf passes half its gain at its corner
}

TEST(EqOff, FlatRequestsBuildNothingOrNoSections) {
  EXPECT_FALSE(Eq::with_gains({}, 48000).has_value());
  EXPECT_FALSE(Eq::with_gains({0, 0, 0, 5e-7, 0, 0, 0, 0}, 48000).has_value());
  const auto tiny = Eq::with_gains({0, 0, 0, 1e-5, 0, 0, 0, 0}, 48000);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_TRUE(tiny->sections().empty());
  // An equaliser without sections passes the signal bit for bit.
  Eq eq = *tiny;
  std::vector<float> l(512), r(512);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = std::sin(0.01f * static_cast<float>(i * i));
  const auto l0 = l, r0 = r;
  eq.process(l, r);
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
}

TEST(EqFromParams, ReadsTheEightBandsLimitedTo12dB) {
  using tessaline_core::params::Params;
  EXPECT_FALSE(Eq::create(Params{}, 48000).has_value());  // the defaults are flat
  Params p;
  ASSERT_TRUE(p.set("eq_2k", 6.0).has_value());
  ASSERT_TRUE(p.set("eq_63", -3.0).has_value());
  const auto a = Eq::create(p, 48000);
  ASSERT_TRUE(a.has_value());
  EXPECT_NEAR(cascade_db(*a, 2000, 48000), 6.0, 0.02);
  EXPECT_NEAR(cascade_db(*a, 40, 48000), -3.0, 0.02);
  // Values past the limit (possible in a record written directly) are taken as 12 dB; a NaN as 0.
  p.values[*Params::index("eq_2k")] = 40.0;
  p.values[*Params::index("eq_63")] = std::nan("");
  const auto b = Eq::create(p, 48000);
  ASSERT_TRUE(b.has_value());
  EXPECT_NEAR(cascade_db(*b, 2000, 48000), 12.0, 0.02);
  EXPECT_NEAR(cascade_db(*b, 40, 48000), 0.0, 0.02);
}

TEST(EqSilence, ZerosStayZerosButATailRingsOut) {
  auto eq = *Eq::with_gains({0, 0, 0, 0, 9, 0, 0, 0}, 48000);
  std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
  eq.process(l, r);
  for (float v : l) ASSERT_EQ(v, 0.0f);
  for (const auto& st : eq.states()) EXPECT_EQ(st, (std::array<double, 4>{}));
  // An impulse on the left only: the left memories fill, the right stays untouched.
  l[1023] = 1.0f;
  eq.process(l, r);
  std::fill(l.begin(), l.end(), 0.0f);
  eq.process(l, r);
  double tail = 0;
  for (float v : l) tail += std::abs(v);
  EXPECT_GT(tail, 1e-3);  // the silent block after the impulse still carries the filters' ringing
  for (float v : r) EXPECT_EQ(v, 0.0f);
  for (const auto& st : eq.states()) {
    EXPECT_EQ(st[2], 0.0);
    EXPECT_EQ(st[3], 0.0);
  }
}

TEST(EqProcess, BlockBoundariesDoNotChangeTheOutput) {
  const auto made = Eq::with_gains({3, -2, 5, 0, -6, 4, 2, -3}, 44100);
  ASSERT_TRUE(made.has_value());
  std::vector<float> l(5000), r(5000);
  std::uint64_t x = 12345;
  for (std::size_t i = 0; i < l.size(); ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    l[i] = static_cast<float>(static_cast<double>(x >> 40) / 16777216.0 - 0.5);
    r[i] = 0.5f * l[i];
  }
  auto whole_l = l, whole_r = r;
  Eq one = *made;
  one.process(whole_l, whole_r);
  Eq pieces = *made;
  std::size_t at = 0;
  for (std::size_t len : {1u, 63u, 1024u, 7u, 1024u, 900u, 2000u}) {
    len = std::min(len, l.size() - at);
    pieces.process(std::span(l).subspan(at, len), std::span(r).subspan(at, len));
    at += len;
  }
  ASSERT_EQ(at, l.size());
  EXPECT_EQ(l, whole_l);
  EXPECT_EQ(r, whole_r);
}

// The filtering as the design states it: section by section, left then right, skipping a section
// whose memories and input block are all exactly zero.
class ReferenceFilter {
 public:
  explicit ReferenceFilter(const Eq& eq) : s_(eq.sections().begin(), eq.sections().end()), m_(s_.size()) {}
  void process(std::span<float> l, std::span<float> r) {
    for (std::size_t k = 0; k < s_.size(); ++k) {
      run(s_[k], m_[k][0], m_[k][1], l);
      run(s_[k], m_[k][2], m_[k][3], r);
    }
  }

 private:
  static void run(const Section& s, double& s1, double& s2, std::span<float> x) {
    if (s1 == 0.0 && s2 == 0.0 && std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; })) return;
    for (float& v : x) {
      const double in = v;
      const double y = s.b0 * in + s1;
      s1 = s.b1 * in - s.a1 * y + s2;
      s2 = s.b2 * in - s.a2 * y;
      v = static_cast<float>(y);
    }
  }
  std::vector<Section> s_;
  std::vector<std::array<double, 4>> m_;
};

TEST(EqProcess, EqualsTheSectionBySectionFilterBitForBit) {
  const std::uint64_t seed = 0x5eed0e9;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::uint64_t x = seed;
  auto next = [&] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x >> 40) / 16777216.0;
  };
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    Eq eq = *Eq::with_gains(setting.gains, setting.rate);
    ReferenceFilter ref(eq);
    // Sound, silence (the tail), sound on one side only, then blocks of unequal lengths.
    struct Block {
      std::size_t nl, nr;
      bool sound_l, sound_r;
    };
    for (const Block b : {Block{1024, 1024, true, true}, Block{1024, 1024, false, false}, Block{300, 300, true, false},
                          Block{64, 64, false, false}, Block{100, 37, true, true}, Block{0, 16, false, true},
                          Block{1024, 1024, false, false}}) {
      std::vector<float> l(b.nl), r(b.nr);
      for (float& v : l) v = b.sound_l ? static_cast<float>(next() - 0.5) : 0.0f;
      for (float& v : r) v = b.sound_r ? static_cast<float>(next() - 0.5) : 0.0f;
      auto rl = l, rr = r;
      eq.process(l, r);
      ref.process(rl, rr);
      ASSERT_EQ(l.size(), rl.size());
      for (std::size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], rl[i]) << "left " << i;
      for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], rr[i]) << "right " << i;
    }
  }
}

TEST(EqProcess, AllocatesNothingPerBlock) {
  auto eq = *Eq::with_gains({3, -2, 5, 1, -6, 4, 2, -3}, 48000);
  std::vector<float> l(1024, 0.1f), r(1024, -0.1f), zl(1024, 0.0f), zr(1024, 0.0f);
  sorvane_test::AllocationCount count;
  for (int i = 0; i < 50; ++i) {
    eq.process(l, r);
    eq.process(zl, zr);
  }
  EXPECT_EQ(count.count(), 0u);
}

TEST(EqDeath, BandOutOfRangeStopsTheProgram) { EXPECT_DEATH(Section(8, 0.0, 48000), "eq band 8 out of range"); }

}  // namespace
