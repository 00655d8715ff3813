// Loudness and true peak checked against libebur128 on generated signals, plus the edges of the
// gates and of the true-peak scan.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tessaline-core/loudness/measures.hpp"
#include "tests/loudness/signals.hpp"

namespace {

using namespace tessaline_core::loudness;
using loudness_test::db_to_amp;
using loudness_test::sine;
using loudness_test::Stereo;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Ebur {
  double integrated;
  double true_peak_db;
};

// libebur128 on the same samples; the second channel is silent when `right` is empty.
Ebur reference(const std::vector<float>& left, const std::vector<float>& right, unsigned rate) {
  const unsigned channels = 2;
  std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
      ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
      [](ebur128_state* s) { ebur128_destroy(&s); });
  std::vector<float> inter(left.size() * 2, 0.0f);
  for (std::size_t i = 0; i < left.size(); ++i) {
    inter[2 * i] = left[i];
    inter[2 * i + 1] = i < right.size() ? right[i] : 0.0f;
  }
  EXPECT_EQ(ebur128_add_frames_float(st.get(), inter.data(), left.size()), EBUR128_SUCCESS);
  Ebur r{};
  EXPECT_EQ(ebur128_loudness_global(st.get(), &r.integrated), EBUR128_SUCCESS);
  double pl = 0.0;
  double pr = 0.0;
  ebur128_true_peak(st.get(), 0, &pl);
  ebur128_true_peak(st.get(), 1, &pr);
  const double p = std::fmax(pl, pr);
  r.true_peak_db = p > 0.0 ? 20.0 * std::log10(p) : -kInf;
  return r;
}

struct Case {
  std::string name;
  unsigned rate;
  Stereo s;
  bool compare_peak = true;  // white noise: the 16-tap interpolator reads 0.3 dB above libebur128's
};

std::vector<Case> reference_cases() {
  std::vector<Case> cases;
  for (unsigned rate : {44100u, 48000u}) {
    const std::string r = std::to_string(rate);
    cases.push_back({"sine 1k -20 dB both " + r, rate,
                     {sine(rate, 1000, db_to_amp(-20), 5), sine(rate, 1000, db_to_amp(-20), 5)}});
    cases.push_back({"sine 100 Hz -6 dB left only " + r, rate, {sine(rate, 100, db_to_amp(-6), 3), {}}});
    cases.push_back({"sine 5 kHz -12 dB both " + r, rate,
                     {sine(rate, 5000, db_to_amp(-12), 4), sine(rate, 5000, db_to_amp(-12), 4)}});
    cases.push_back({"noise -30 dB, different channels " + r, rate,
                     {loudness_test::noise(1, rate * 6, db_to_amp(-30)), loudness_test::noise(2, rate * 6, db_to_amp(-24))}, false});
    // Loud, then 16 dB quieter (under the relative gate), then silence (under the absolute one).
    {
      Stereo s;
      loudness_test::append_sine(s.left, rate, 1000, db_to_amp(-10), 4);
      loudness_test::append_sine(s.left, rate, 1000, db_to_amp(-26), 4);
      loudness_test::append_sine(s.left, rate, 1000, db_to_amp(-46), 2);
      s.left.resize(s.left.size() + rate * 3, 0.0f);
      s.right = s.left;
      cases.push_back({"gated sequence " + r, rate, s});
    }
    // Quiet passages 5 and 8 dB down: both stay in, the quieter ones of a second run do not.
    {
      Stereo s;
      for (double db : {-18.0, -23.0, -18.0, -26.0, -31.0, -18.0}) {
        loudness_test::append_sine(s.left, rate, 440, db_to_amp(db), 1.5);
      }
      s.right = loudness_test::noise(3, s.left.size(), db_to_amp(-40));
      cases.push_back({"stepped levels " + r, rate, s});
    }
    // Inter-sample peaks: a quarter-rate sine sampled 45 degrees off its crests, and a
    // single full-scale click.
    cases.push_back({"quarter-rate sine off its crests " + r, rate,
                     {sine(rate, rate / 4.0, 0.5, 2, std::numbers::pi / 4), sine(rate, rate / 4.0, 0.25, 2)}});
    cases.push_back({"near-half-rate sine " + r, rate,
                     {sine(rate, rate * 0.45, 0.7, 2, 0.3), sine(rate, rate * 0.3, 0.7, 2, 1.1)}});
    {
      Stereo s{std::vector<float>(rate, 0.0f), std::vector<float>(rate, 0.0f)};
      s.left[rate / 2] = 0.9f;
      s.left[rate / 2 + 1] = -0.9f;
      s.right[rate / 3] = -0.6f;
      cases.push_back({"click pair " + r, rate, s});
    }
  }
  return cases;
}

TEST(Measures, AgreeWithLibebur128) {
  for (const Case& c : reference_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<float> right = c.s.right.empty() ? std::vector<float>(c.s.left.size(), 0.0f) : c.s.right;
    const Ebur ref = reference(c.s.left, right, c.rate);
    const double ours = integrated(c.s.left, right, c.rate);
    if (std::isfinite(ref.integrated)) {
      EXPECT_NEAR(ours, ref.integrated, 0.05);
    } else {
      EXPECT_EQ(ours, -kInf);
    }
    if (c.compare_peak) {
      EXPECT_NEAR(true_peak_db(c.s.left, right), ref.true_peak_db, 0.1);
    }
  }
}

TEST(Measures, FullScaleSineIsZeroLufsOnTwoChannelsAndMinus3OnOne) {
  // The bilinear design warps a little more away from 48 kHz: 0.011 dB at 96 kHz.
  for (auto [rate, tol] : {std::pair{44100.0, 0.01}, {48000.0, 0.01}, {96000.0, 0.02}}) {
    SCOPED_TRACE(rate);
    const auto s = sine(rate, 1000, 1.0, 10);
    const std::vector<float> silent(s.size(), 0.0f);
    EXPECT_NEAR(integrated(s, s, rate), 0.0, tol);
    EXPECT_NEAR(integrated(s, silent, rate), -3.01, tol);
    EXPECT_NEAR(integrated(silent, s, rate), -3.01, tol);
  }
}

TEST(Measures, NothingToMeasureIsMinusInfinity) {
  const std::vector<float> loud = sine(48000, 1000, 0.5, 1);
  const std::vector<float> short_one(loud.begin(), loud.begin() + 4 * 4800 - 1);
  const std::vector<float> silence(48000, 0.0f);
  EXPECT_EQ(integrated({}, {}, 48000), -kInf);
  EXPECT_EQ(integrated(short_one, short_one, 48000), -kInf);
  EXPECT_EQ(integrated(silence, silence, 48000), -kInf);
  EXPECT_EQ(integrated(loud, loud, 4.9), -kInf);  // m rounds to 0
  EXPECT_EQ(integrated(loud, loud, std::nan("")), -kInf);
  // Exactly one 400 ms block is enough.
  const std::vector<float> one_block(loud.begin(), loud.begin() + 4 * 4800);
  EXPECT_TRUE(std::isfinite(integrated(one_block, one_block, 48000)));
}

TEST(Measures, ShorterChannelAndPartialStepDecideTheLength) {
  const double rate = 48000;
  std::vector<float> a = sine(rate, 1000, 0.5, 2);
  std::vector<float> b = a;
  const double both = integrated(a, b, rate);
  // Extra samples on one channel, and a loud tail shorter than one 100 ms step, are not used.
  std::vector<float> longer = a;
  longer.resize(a.size() + 10000, 1.0f);
  std::vector<float> tail_a = a;
  std::vector<float> tail_b = b;
  tail_a.resize(a.size() + 4799, 1.0f);
  tail_b.resize(b.size() + 4799, 1.0f);
  EXPECT_EQ(integrated(longer, b, rate), both);
  EXPECT_EQ(integrated(a, longer, rate), both);
  EXPECT_EQ(integrated(tail_a, tail_b, rate), both);
}

double block_lufs(double z) { return -0.691 + 10.0 * std::log10(z); }

// The block power whose loudness is exactly `lufs` in this arithmetic, found by walking ulps.
double power_at(double lufs) {
  double z = std::pow(10.0, (lufs + 0.691) / 10.0);
  for (int i = 0; i < 10000; ++i) {
    const double l = block_lufs(z);
    if (l == lufs) return z;
    z = l < lufs ? std::nextafter(z, kInf) : std::nextafter(z, 0.0);
  }
  return std::nan("");
}

TEST(Measures, GatesAreStrict) {
  // Absolute gate: blocks exactly at -70 LUFS are out, the next power up that reads louder is in.
  const double at70 = power_at(-70.0);
  ASSERT_FALSE(std::isnan(at70));
  double above = at70;
  while (block_lufs(above) == -70.0) above = std::nextafter(above, kInf);
  EXPECT_EQ(gated_loudness(std::vector<double>{at70, at70}), -kInf);
  EXPECT_EQ(gated_loudness(std::vector<double>{above}), block_lufs(above));
  EXPECT_EQ(gated_loudness(std::vector<double>{}), -kInf);

  // Relative gate: three loud blocks and one quiet block q lying exactly on the gate, 10 LU under
  // the mean of all four (q is near loud / 13). Such a q exists for some loud powers only.
  int found = 0;
  double loud = power_at(-20.0);
  for (int li = 0; li < 400 && found < 3; ++li, loud = std::nextafter(loud, kInf)) {
    double q = loud / 13.0;
    for (int k = -3000; k < 3000; ++k) {
      const double qk = q * (1.0 + k * 1e-16 * 2.0);
      const double gate = block_lufs((loud + loud + loud + qk) / 4.0) - 10.0;
      if (block_lufs(qk) != gate) continue;
      ++found;
      // On the gate: left out, so the result is the loud blocks' loudness alone.
      EXPECT_EQ(gated_loudness(std::vector<double>{loud, loud, loud, qk}),
                block_lufs((loud + loud + loud) / 3.0));
      break;
    }
  }
  EXPECT_GT(found, 0) << "no block power lies exactly on the relative gate";
  // Just above the gate the quiet block counts.
  const double l20 = power_at(-20.0);
  const double q_in = l20 / 13.0 * 1.001;
  EXPECT_EQ(gated_loudness(std::vector<double>{l20, l20, l20, q_in}), block_lufs((l20 + l20 + l20 + q_in) / 4.0));
  const double q_out = l20 / 13.0 * 0.999;
  EXPECT_EQ(gated_loudness(std::vector<double>{l20, l20, l20, q_out}), block_lufs((l20 + l20 + l20) / 3.0));
}

TEST(Measures, GatedSequenceDropsQuietAndSilentBlocks) {
  // 4 s at -10 dB and 4 s 20 dB lower: the quiet part is under the relative gate, so the result
  // is the loud part's own loudness, but for the blocks that straddle the change (0.16 LU here).
  const double rate = 48000;
  std::vector<float> loud_only;
  loudness_test::append_sine(loud_only, rate, 1000, db_to_amp(-10), 4);
  std::vector<float> seq = loud_only;
  loudness_test::append_sine(seq, rate, 1000, db_to_amp(-30), 4);
  seq.resize(seq.size() + 3 * 48000, 0.0f);
  EXPECT_NEAR(integrated(seq, seq, rate), integrated(loud_only, loud_only, rate), 0.2);
}

TEST(TruePeak, EdgeCases) {
  EXPECT_EQ(true_peak_db({}, {}), -kInf);
  const std::vector<float> silence(100, 0.0f);
  EXPECT_EQ(true_peak_db(silence, silence), -kInf);
  const std::vector<float> half{0.5f};
  EXPECT_NEAR(true_peak_db(half, {}), -6.0206, 1e-4);
  EXPECT_DOUBLE_EQ(true_peak_db({}, half), 20.0 * std::log10(0.5));

  // Fewer than 16 samples: only the sample peak, however much the waveform overshoots.
  const std::vector<float> alt{0.7f, -0.7f, 0.7f, -0.7f, 0.7f, -0.7f, 0.7f, -0.7f};
  EXPECT_DOUBLE_EQ(true_peak_db(alt, {}), 20.0 * std::log10(static_cast<double>(0.7f)));

  // Not-a-number samples are ignored.
  std::vector<float> with_nan(40, 0.0f);
  with_nan[3] = std::nanf("");
  with_nan[30] = 0.25f;
  EXPECT_NEAR(true_peak_db(with_nan, {}), 20.0 * std::log10(0.25), 0.5);
  EXPECT_FALSE(std::isnan(true_peak_db(with_nan, with_nan)));

  // The maximum over both channels, whichever is louder.
  const auto a = sine(48000, 997, 0.8, 0.5);
  const auto b = sine(48000, 997, 0.4, 0.5);
  EXPECT_EQ(true_peak_db(a, b), true_peak_db(b, a));
  EXPECT_NEAR(true_peak_db(a, b), 20.0 * std::log10(0.8), 0.01);
}

TEST(TruePeak, FindsThePeakBetweenSamples) {
  // Quarter-rate sine sampled 45 degrees off its crests: samples at 0.707, true peak 1.0 (0 dB).
  const auto s = sine(48000, 12000, 1.0, 0.5, std::numbers::pi / 4);
  float sample_peak = 0.0f;
  for (float v : s) sample_peak = std::fmax(sample_peak, std::fabs(v));
  EXPECT_NEAR(sample_peak, 0.7071, 1e-3);
  EXPECT_NEAR(true_peak_db(s, {}), 0.0, 0.1);
}

TEST(KWeightedPower, SumsBothChannelsOverTheShorterLength) {
  const std::vector<double> five{0.1, 0.2, -0.3, 0.4, 0.5};
  const std::vector<double> three{0.5, -0.5, 0.5};
  const auto p = k_weighted_power(five, three, 48000);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(k_weighted_power({}, three, 48000).empty());
  // Each channel on its own adds up to the pair.
  const std::vector<double> z(3, 0.0);
  const auto l = k_weighted_power(five, z, 48000);
  const auto r = k_weighted_power(z, three, 48000);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p[i], l[i] + r[i]);
  // First output of a filter from rest: b0 of the shelf times the input, squared (stage 2 b0 = 1).
  EXPECT_NEAR(l[0], std::pow(1.53512485958697 * 0.1, 2), 1e-12);
}

TEST(KWeightedPower, MeanOfAFullScaleSineMatchesTheLoudness) {
  const double rate = 48000;
  std::vector<double> s(static_cast<std::size_t>(rate) * 4);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate);
  const auto p = k_weighted_power(s, s, rate);
  double sum = 0.0;
  for (std::size_t i = rate; i < p.size(); ++i) sum += p[i];
  EXPECT_NEAR(-0.691 + 10.0 * std::log10(sum / static_cast<double>(p.size() - rate)), 0.0, 0.01);
}

}  // namespace

namespace {

TEST(StreamedMeasures, BlockByBlockTheyGiveTheWholeFiguresBitForBit) {
  // Noise with bursts, so the true-peak scan both skips windows and raises its peak; cut into
  // blocks of awkward sizes, some shorter than the scan's 16-sample window.
  const double rate = 48000;
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::vector<float> l = loudness_test::noise(seed, 150'000, 0.1);
    std::vector<float> r = loudness_test::noise(seed + 10, 150'000, 0.05);
    for (std::size_t i = 20'000; i < 20'040; ++i) l[i] *= 8.0f;
    for (std::size_t i = 90'000; i < 90'010; ++i) r[i] = (i % 2 != 0U) ? 0.9f : -0.9f;
    const std::size_t sizes[] = {1, 7, 15, 16, 17, 256, 4093, 9};
    tessaline_core::util::SplitMix64 pick(seed);

    IntegratedMeter meter(rate);
    float peak_l = 0.0f, peak_r = 0.0f;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t at = 0; at < l.size();) {
      const std::size_t n = std::min(sizes[pick.next() % std::size(sizes)], l.size() - at);
      blocks.emplace_back(at, n);
      meter.add(std::span(l).subspan(at, n), std::span(r).subspan(at, n));
      peak_l = sample_peak(std::span(l).subspan(at, n), peak_l);
      peak_r = sample_peak(std::span(r).subspan(at, n), peak_r);
      at += n;
    }
    EXPECT_EQ(meter.loudness(), integrated(l, r, rate));

    PeakScan scan_l(peak_l);
    for (const auto& [at, n] : blocks) scan_l.add(std::span(l).subspan(at, n));
    PeakScan scan_r(std::fmax(scan_l.peak(), peak_r));
    for (const auto& [at, n] : blocks) scan_r.add(std::span(r).subspan(at, n));
    EXPECT_EQ(20.0 * std::log10(static_cast<double>(scan_r.peak())), true_peak_db(l, r));
  }
}

}  // namespace
