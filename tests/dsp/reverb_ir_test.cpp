/*
 * Checks the reverb's impulse responses: their form, length, energy, first sound, decay and
 * caching, and the band_rt and band_noise steps by themselves. Most tests build a spec from the
 * type table with type_spec, render it with irs() and read the four responses, or fold them with
 * mono_fed into the two outputs a mono signal would give. Decay is measured from the samples by
 * band_rt60 and held against the times band_rt predicts. Results depend on the seed, and irs()
 * keeps recent ones between calls, so the cache test relies on the order of its calls.
 */
#include "tessaline-core/dsp/reverb_ir.hpp"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <variant>
#include <vector>

#include "tessaline-core/dsp/reverb_spec.hpp"

namespace dsp = tessaline_core::dsp;
using tessaline_core::util::SplitMix64;

namespace {

// The character must have a row in the type table, since the pointer is dereferenced at once. The
// table holds the predelay in milliseconds, the spec in seconds.
dsp::ReverbSpec type_spec(std::uint64_t character) {
  const dsp::ReverbTypeRow& row = *dsp::reverb_type_row(character);
  return {row.amount, row.decay, row.size, row.predelay_ms / 1000, row.brightness, character};
}

// The two outputs when one signal feeds both sources.
std::pair<std::vector<double>, std::vector<double>> mono_fed(const dsp::IrFour& four) {
  // Responses 0 and 1 are the first source's left and right, 2 and 3 the second's. All four are
  // taken to be as long as the first.
  const auto& r = four.responses;
  std::vector<double> left(r[0].size()), right(r[0].size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Widening one term makes the whole sum double, so no float rounding gets into the energies
    // computed from it.
    left[i] = double(r[0][i]) + r[2][i];
    right[i] = double(r[1][i]) + r[3][i];
  }
  return {left, right};
}

template <typename T>
double energy(const std::vector<T>& x) {
  double e = 0;
  for (T v : x) e += double(v) * v;
  return e;
}

// Lies between -1 and 1 for signals of equal length; no mean is taken off. A silent signal gives
// 0/0, and the resulting NaN fails every less-than check made on it.
template <typename T>
double correlation(const std::vector<T>& a, const std::vector<T>& b) {
  double ab = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ab += double(a[i]) * b[i];
  return ab / std::sqrt(energy(a) * energy(b));
}

// RT60 of the octave band around f (cookbook band-pass, Q = sqrt 2), from the Schroeder integral
// between -5 and -25 dB.
double band_rt60(std::vector<double> x, double f, double fs) {
  const double w0 = 2 * std::numbers::pi * f / fs, alpha = std::sin(w0) / (2 * std::numbers::sqrt2);
  // All coefficients are already divided by a0. The band-pass has no b1, which is why x1 is
  // missing from the sum below.
  const double a0 = 1 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& s : x) {
    const double y = b0 * s + b2 * x2 - a1 * y1 - a2 * y2;
    // The order matters: the older values move first, and x1 must take the input before the output
    // overwrites s in place.
    x2 = x1, x1 = s, y2 = y1, y1 = y, s = y;
  }
  std::vector<double> tail(x.size());
  double acc = 0;
  // Summed from the back, so tail[i] is the energy from sample i to the end. It never rises with
  // i, and tail[0] is the total.
  for (std::size_t i = x.size(); i-- > 0;) tail[i] = acc += x[i] * x[i];
  auto crossing = [&](double db) {
    const double level = tail[0] * std::pow(10.0, db / 10.0);
    // The first sample below the level, or the length of the signal if none is.
    return double(std::find_if(tail.begin(), tail.end(), [&](double v) { return v < level; }) - tail.begin());
  };
  // The two levels are 20 dB apart, and three times that is 60 dB: crossings 0.4 s apart give 1.2
  // s.
  return (crossing(-25) - crossing(-5)) / fs * 3.0;
}

// Gives the length when every sample is zero.
std::size_t first_nonzero(const std::vector<float>& x) {
  return std::size_t(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

}  // namespace

TEST(ReverbIrs, GenericCharactersGiveThePairOfTwoSeeds) {
  for (const std::uint64_t character : {0u, 29u, 64u}) {
    const dsp::ReverbSpec spec{0.3, 1.2, 0.4, 0.01, 0.6, character};
    const auto irs = dsp::irs(spec, 16000, 5);
    const auto* pair = std::get_if<dsp::IrPair>(irs.get());
    ASSERT_NE(pair, nullptr) << character;
    // Each side is the spec's own response under the seed XORed with a constant for that side:
    // seed 5 becomes 0x200414 on the left and 0x200427 on the right.
    const auto left = spec.ir(16000, 5 ^ 0x200411), right = spec.ir(16000, 5 ^ 0x200422);
    EXPECT_EQ(pair->left, std::vector<float>(left.begin(), left.end()));
    EXPECT_EQ(pair->right, std::vector<float>(right.begin(), right.end()));
  }
}

// Every named type, at a low rate so that sanitizer runs stay short.
TEST(ReverbIrs, EveryNamedTypeGivesFourEqualLengthResponsesOfUnitMeanEnergy) {
  const double fs = 16000;
  for (std::uint64_t character = 1; character <= dsp::kReverbTypeCount; ++character) {
    const dsp::ReverbSpec spec = type_spec(character);
    SCOPED_TRACE(dsp::reverb_type_row(character)->name);
    const auto irs = dsp::irs(spec, fs, 11);
    const auto* four = std::get_if<dsp::IrFour>(irs.get());
    ASSERT_NE(four, nullptr);
    const std::size_t len = four->responses[0].size();
    // The responses must run on past the nominal decay time, but no further than the 14 s cut,
    // which is 224001 samples at this rate.
    ASSERT_GT(len, fs * spec.decay);
    EXPECT_LE(len, 14 * fs + 1);
    for (const auto& r : four->responses) {
      ASSERT_EQ(r.size(), len);
      ASSERT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); }));
    }
    const auto [left, right] = mono_fed(*four);
    // Unit energy holds for the mean of the two mono-fed outputs, not for each response by itself.
    EXPECT_NEAR((energy(left) + energy(right)) / 2, 1.0, 1e-4);
    // The pairs come from different generators, and the microphones are not one signal.
    EXPECT_LT(std::abs(correlation(four->responses[0], four->responses[2])), 0.5);
    EXPECT_LT(std::abs(correlation(left, right)), 0.9);
  }
}

TEST(ReverbIrs, LengthFollowsTheLongestBandAndIsCutAtFourteenSeconds) {
  const double fs = 16000;
  dsp::ReverbSpec cavern = type_spec(28);
  cavern.decay = 10;  // the low bands ring for 1.15 x 13.7 s
  // 1.15 x 13.7 s is about 15.8 s, so the cut at 14 s applies.
  EXPECT_EQ(std::get<dsp::IrFour>(*dsp::irs(cavern, fs, 1)).responses[0].size(), 14 * 16000 + 1);

  const dsp::ReverbSpec plate = type_spec(23);
  const auto rt = dsp::band_rt(*dsp::reverb_room(23), plate.decay, plate.brightness);
  const double longest = *std::max_element(rt.begin(), rt.end());
  // At 1.15 times its RT60 the longest band has fallen by 69 dB. The slowest band sets the length
  // for all, and the predelay is added on top.
  const std::size_t expected = std::size_t(std::floor((1.15 * longest + 0.002 + plate.predelay) * fs)) + 1;
  EXPECT_EQ(std::get<dsp::IrFour>(*dsp::irs(plate, fs, 1)).responses[0].size(), expected);
}

TEST(ReverbIrs, PlatesHaveNoEarlyReflectionsRoomsDo) {
  const double fs = 48000;
  // A plate's first sound is its highest band's tail, one sample after that band's start.
  const dsp::ReverbSpec plate = type_spec(23);
  // For the start worked out next, sqrt(1000 / 16000) is 0.25, so a size of 0.5 would give 1 ms,
  // or 48 samples. The predelay and this offset are floored separately: 10.6 and 20.6 samples make
  // 30, where flooring their sum would make 31.
  const auto plate_irs = std::get<dsp::IrFour>(*dsp::irs(plate, fs, 2));
  const std::size_t top_band_start =
      std::size_t(std::floor(plate.predelay * fs)) +
      std::size_t(std::floor(std::sqrt(1000.0 / 16000) * (plate.size + 0.5) * 0.004 * fs));
  for (const auto& r : plate_irs.responses) EXPECT_EQ(first_nonzero(r), top_band_start + 1);

  // A room's reflections arrive within the early window, before its tail starts.
  const dsp::ReverbSpec hall = type_spec(15);
  const auto hall_irs = std::get<dsp::IrFour>(*dsp::irs(hall, fs, 2));
  for (const auto& r : hall_irs.responses) {
    const double first = double(first_nonzero(r)) / fs;
    EXPECT_GT(first, hall.predelay);
    EXPECT_LT(first, hall.predelay + 0.06);
  }
}

TEST(ReverbIrs, MidBandsDecayAtTheRequestedTime) {
  const double fs = 48000;
  for (const std::uint64_t character : {12u, 15u, 22u, 23u}) {
    const dsp::ReverbSpec spec = type_spec(character);
    SCOPED_TRACE(dsp::reverb_type_row(character)->name);
    const auto rt = dsp::band_rt(*dsp::reverb_room(character), spec.decay, spec.brightness);
    const auto [left, right] = mono_fed(std::get<dsp::IrFour>(*dsp::irs(spec, fs, 4)));
    // Band 4 lies around 1000 Hz and band 3 around 500 Hz. Taking one from each output covers both
    // sides, and the 10 % allows for measuring on noise.
    EXPECT_NEAR(band_rt60(left, 1000, fs), rt[4], 0.1 * rt[4]);
    EXPECT_NEAR(band_rt60(right, 500, fs), rt[3], 0.1 * rt[3]);
    // Ties the prediction itself to the requested decay; otherwise a wrong band_rt could agree
    // with an equally wrong rendering.
    EXPECT_NEAR(rt[3], spec.decay, 0.1 * spec.decay);
  }
}

TEST(ReverbIrs, CacheSharesResultsAndKeepsTheLastSix) {
  const double fs = 8000;
  const dsp::ReverbSpec base = type_spec(3);
  const auto first = dsp::irs(base, fs, 100);
  EXPECT_EQ(dsp::irs(base, fs, 100), first);  // the same shared result
  dsp::ReverbSpec louder = base;
  louder.amount = 0.9;  // the amount is applied by the room, not part of the responses
  EXPECT_EQ(dsp::irs(louder, fs, 100), first);

  // Six new seeds fill all six places, so the entry for seed 100 has to go.
  for (std::uint64_t seed = 101; seed <= 106; ++seed) dsp::irs(base, fs, seed);
  const auto again = dsp::irs(base, fs, 100);  // the seventh distinct key evicted the first
  // `first` still holds the old result, so the new one can't sit at the same address and the
  // pointers must differ.
  EXPECT_NE(again, first);
  const auto& a = std::get<dsp::IrFour>(*first).responses;
  const auto& b = std::get<dsp::IrFour>(*again).responses;
  EXPECT_EQ(a, b);  // computed afresh, sample for sample the same
  EXPECT_NE(std::get<dsp::IrFour>(*dsp::irs(base, fs, 101)).responses[0], a[0]);
}

TEST(BandRt, AirAbsorbsTheHighBandsOfRoomsOnly) {
  // Living Room: bass 1, so at full brightness every band's dry time is the decay itself.
  const auto room = dsp::band_rt(*dsp::reverb_room(4), 2.0, 1.0);
  // Decay rates add: the air's share is added to 1 / 2.0. It hardly matters in band 0 (about 1.998
  // s) but brings band 8 down to about 0.45 s.
  EXPECT_DOUBLE_EQ(room[0], 1 / (1 / 2.0 + 0.0004971014492753624));
  EXPECT_DOUBLE_EQ(room[8], 1 / (1 / 2.0 + 1.715));
  const auto plate = dsp::band_rt(*dsp::reverb_room(23), 2.0, 1.0);
  // No air term for a plate, so its top band keeps the full 2 s, while the line below lifts its
  // lowest to about 2.61 s.
  EXPECT_DOUBLE_EQ(plate[8], 2.0);
  EXPECT_DOUBLE_EQ(plate[0], 2.0 * std::pow(1.25, 1.2));
  // Darker settings shorten the treble by the room's treble factor; the floor is 0.05 s.
  const auto dark = dsp::band_rt(*dsp::reverb_room(23), 0.0, 0.0);
  EXPECT_DOUBLE_EQ(dark[4], 0.05);
  // The floor is applied before the treble factor, so a high band may end below it: 0.05 s times
  // 0.8 to the power 4.4 is about 0.019 s.
  EXPECT_DOUBLE_EQ(dark[8], 0.05 * std::pow(0.8, 2.2 * 2));
}

TEST(BandNoise, StaysInsideItsBandAndDrawsEightOutputsPerBin) {
  const double fs = 48000;
  const std::size_t n = 4096;  // a power of two: no truncation, so the spectrum is exact
  for (const std::size_t k : {0u, 4u, 8u}) {
    SplitMix64 rng(9);
    const auto x = dsp::band_noise(rng, n, fs, k);
    ASSERT_EQ(x.size(), n);
    std::vector<double> in(x);
    std::vector<fftw_complex> spec(n / 2 + 1);
    // Planning with FFTW_ESTIMATE leaves the arrays alone, so the input may be filled beforehand;
    // a measuring plan would overwrite it.
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in.data(), spec.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    double inside = 0, outside = 0;
    std::size_t bins = 0;
    // The constant bin and the one at half the sample rate are left out of both sums.
    for (std::size_t i = 1; i < n / 2; ++i) {
      // The bin's place in octaves above 63 Hz: 1008 Hz gives 4. The clamp puts everything below
      // 63 Hz at 0 and everything above 16128 Hz at 8, so the outer bands reach to the ends of the
      // spectrum.
      const double o = std::clamp(std::log2(double(i) * fs / (double(n) * 63)), 0.0, 8.0);
      const double p = spec[i][0] * spec[i][0] + spec[i][1] * spec[i][1];
      // A band reaches one octave to either side of its centre: band 4 takes what lies between 504
      // and 2016 Hz. Neighbouring bands therefore overlap.
      if (std::abs(o - double(k)) < 1) {
        inside += p;
        ++bins;
      } else {
        outside += p;
      }
    }
    EXPECT_GT(inside, 0);
    // A power ratio of 1e-20 is 1e-10 in amplitude, which leaves room for rounding and little
    // else.
    EXPECT_LT(outside, 1e-20 * inside) << "band " << k;
    SplitMix64 expected(9);
    // The generator must have moved by exactly eight outputs for each bin in the band. One draw
    // more or less would shift all that is later drawn from it.
    for (std::size_t i = 0; i < 8 * bins; ++i) expected.next();
    EXPECT_EQ(rng.state(), expected.state()) << "band " << k;
  }
  SplitMix64 short_rng(1);
  EXPECT_EQ(dsp::band_noise(short_rng, 10, fs, 3).size(), 10u);  // still an FFT of 1024
}

// Samples of three rooms (scattering walls, a plate, an open stadium) rendered at 8 kHz by a
// separate, plainly written model of the room: draw order, seeds, clamps and levels all show here.
TEST(ReverbIrs, NamedRoomsMatchAnIndependentRendering) {
  struct Sample {
    // The sample's index, and at that index the value of each of the four responses in their
    // order.
    std::size_t at;
    std::array<double, 4> want;
  };
  struct Case {
    std::uint64_t character, seed;
    std::size_t length;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      {2, 7, 3274, {{36, {0.158071422, -0.00694547892, 0.00841924754, 0.149952577}},
                    {65, {0.122706108, 0.0452924935, -0.0882156839, -0.00495321593}},
                    {327, {0.0217482726, 0.01072377, 0.00698863331, 0.00799848169}},
                    {1091, {-0.00302007143, -0.00144231433, -0.0022422372, -0.00104169558}},
                    {3193, {-8.79213588e-06, 3.61229414e-07, -7.48307531e-06, -8.01456336e-06}}}},
      {24, 5, 14280, {{214, {0.082358574, -0.00613449494, 0.0292781191, -0.0421904731}},
                      {285, {-0.0284207317, -0.0794691072, -0.000752469823, 0.0221323599}},
                      {1428, {0.000625330048, -0.00703890932, 0.014268045, 0.000850361204}},
                      {4760, {0.000764455053, -2.29874265e-05, 0.000709651977, -0.000921748399}},
                      {13923, {9.54152924e-07, 1.20403752e-06, 6.8921634e-08, -4.92258245e-07}}}},
      {27, 2, 22300, {{446, {0, 0, 0, 0}},
                      {483, {0.259564819, 0.145990593, 0.145961925, 0.246703405}},
                      {2230, {-0.00528878043, 0.00119663636, 0.00341784697, 0.0165459452}},
                      {7433, {-0.000689568289, -0.000216188253, -0.00084453385, -0.00017391695}},
                      {21743, {2.35862091e-08, 1.85090778e-07, -1.20505685e-06, -1.72404558e-06}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dsp::reverb_type_row(c.character)->name);
    const auto& r = std::get<dsp::IrFour>(*dsp::irs(type_spec(c.character), 8000, c.seed)).responses;
    // Checked before the samples are read, since their indices only make sense at this length.
    ASSERT_EQ(r[0].size(), c.length);
    for (const Sample& s : c.samples) {
      for (std::size_t k = 0; k < 4; ++k) {
        // The relative part covers loud samples, about 1.6e-6 for 0.158; the fixed 2e-8 covers the
        // late tail and the exact zeros expected at sample 446 of the third room, before its sound
        // begins.
        EXPECT_NEAR(r[k][s.at], s.want[k], 2e-8 + 1e-5 * std::abs(s.want[k])) << "response " << k << " at " << s.at;
      }
    }
  }
}
