/*
 * Checks how reverb knobs become a ReverbSpec, how the table of named types agrees with that
 * conversion, and what impulse response a spec renders. Knob values travel from a Params record
 * through from_params, which yields nothing unless the amount is above zero. Table rows are sent
 * along the same path, so row values, setter limits and conversion have to agree. The response
 * tests bypass the record: they build specs directly with character 0, which selects no table row,
 * and call ir with a sample rate and a seed.
 */
#include "tessaline-core/dsp/reverb_spec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-core/params/params.hpp"

namespace dsp = tessaline_core::dsp;
using tessaline_core::params::Params;

namespace {

// Writes straight into the record, so that values the setter refuses (NaN, below the range) can
// be tried too.
Params with(std::initializer_list<std::pair<std::string_view, double>> values) {
  Params p;
  // The lookup result is dereferenced unchecked, so a name must be one that Params knows.
  for (auto [name, v] : values) p.values[*Params::index(name)] = v;
  return p;
}

double energy(const std::vector<double>& x) {
  double e = 0;
  for (double v : x) e += v * v;
  return e;
}

// RT60 from the Schroeder integral, fitted between -5 dB and -35 dB.
double measured_rt60(const std::vector<double>& ir, double fs) {
  std::vector<double> tail(ir.size());
  double acc = 0;
  // Summing backwards makes tail[i] the energy from sample i to the end. It never rises with i, so
  // the first value below a level is the true crossing.
  for (std::size_t i = ir.size(); i-- > 0;) tail[i] = acc += ir[i] * ir[i];
  auto crossing = [&](double db) {
    // The tail holds energy, not amplitude, hence a divisor of 10 rather than 20.
    const double level = tail[0] * std::pow(10.0, db / 10.0);
    return static_cast<double>(std::find_if(tail.begin(), tail.end(), [&](double v) { return v < level; }) -
                               tail.begin());
  };
  // The fit spans 30 dB, so doubling it gives the time for 60 dB: 38400 samples at 48000 Hz are
  // 0.8 s, an RT60 of 1.6 s.
  return (crossing(-35) - crossing(-5)) / fs * 2.0;
}

}  // namespace

TEST(ReverbSpecFromParams, ReadsTheSixKnobsAndIsAbsentWhenTheAmountIsNotAboveZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(dsp::ReverbSpec::from_params(Params{}));  // the default amount is 0
  EXPECT_FALSE(dsp::ReverbSpec::from_params(with({{"reverb_amount", nan}})));
  EXPECT_FALSE(dsp::ReverbSpec::from_params(with({{"reverb_amount", -0.1}})));

  const auto spec = dsp::ReverbSpec::from_params(with({{"reverb_amount", 0.0001},
                                                       {"reverb_decay", 2.3},
                                                       {"reverb_size", 0.85},
                                                       {"reverb_predelay", 20},
                                                       {"reverb_brightness", 0.45},
                                                       {"reverb_character", 2.5}}));
  ASSERT_TRUE(spec);
  // The predelay knob is in milliseconds and the spec in seconds, so 20 becomes 0.02. Character
  // 2.5 must give 3, which rules out rounding halves to even.
  EXPECT_EQ(*spec, (dsp::ReverbSpec{0.0001, 2.3, 0.85, 0.02, 0.45, 3}));

  struct Case {
    double knob;
    std::uint64_t character;
  };
  // Negative and NaN knobs give 0, and 1e30 saturates, since casting an out-of-range double to an
  // integer is undefined. 64 passes unchanged although the table ends at 28: the conversion does
  // not limit to existing rows.
  for (const Case c :
       {Case{-1, 0}, Case{-0.4, 0}, Case{nan, 0}, Case{27.5, 28}, Case{64, 64}, Case{1e30, UINT64_MAX}}) {
    const auto s = dsp::ReverbSpec::from_params(with({{"reverb_amount", 0.3}, {"reverb_character", c.knob}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->character, c.character) << "reverb_character " << c.knob;
  }
}

TEST(ReverbSpecDebug, WritesShortestNumbersWithWholeOnesAsPointZero) {
  // Only the amount is set, so the other printed values also pin the defaults, with 12 ms shown as
  // 0.012.
  const auto spec = dsp::ReverbSpec::from_params(with({{"reverb_amount", 0.3}}));
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->debug(),
            "ReverbSpec { amount: 0.3, decay: 1.6, size: 0.5, predelay: 0.012, brightness: 0.5, character: 15 }");
  // 0.1 + 0.2 is not the double nearest 0.3, so the text needs all 17 digits to read back as the
  // same value.
  EXPECT_EQ((dsp::ReverbSpec{1, 2, 0, 0.1 + 0.2, 1e-7, 0}).debug(),
            "ReverbSpec { amount: 1.0, decay: 2.0, size: 0.0, predelay: 0.30000000000000004, brightness: 1e-7, "
            "character: 0 }");
}

TEST(ReverbTypes, OffFirstThenTheTypesInDisplayOrderWithTheirRowNumbers) {
  const auto types = dsp::reverb_types();
  ASSERT_EQ(types.size(), 29u);
  std::vector<std::string_view> names;
  for (const auto& t : types) names.push_back(t.name);
  const std::vector<std::string_view> expected{
      "Off",           "Ambience",     "Practice Room", "Small Room",   "Living Room",  "Wood Room",
      "Studio",        "Live Room",    "Salon",         "Jazz Club",    "Banquet Hall", "Chamber",
      "Scoring Stage", "Chamber Hall", "Opera House",   "Shoebox Hall", "Concert Hall", "Modern Hall",
      "Bright Hall",   "Dark Hall",    "Large Hall",    "School Gym",   "Chapel",       "Church",
      "Cathedral",     "Cavern",       "Stadium",       "Plate",        "Dark Plate"};
  EXPECT_EQ(names, expected);

  // The search result is dereferenced without a check against end(), so ask only for names in the
  // table.
  auto find = [&](std::string_view name) {
    return *std::find_if(types.begin(), types.end(), [&](auto& t) { return t.name == name; });
  };
  struct Golden {
    std::string_view name, description;
    std::array<double, 6> values;
  };
  // Values are in the knob order used below, predelay in milliseconds. Off holds the defaults with
  // amount 0, so its character 15 is also Concert Hall's.
  for (const Golden& g : {
           Golden{"Off", "no reverb", {0, 1.6, 0.5, 12, 0.5, 15}},
           Golden{"Ambience", "a touch of air, no audible tail", {0.15, 0.4, 0.35, 0, 0.6, 1}},
           Golden{"Banquet Hall", "wide and low, carpet and drapes: big but dry", {0.24, 1.2, 0.75, 12, 0.35, 26}},
           Golden{"Concert Hall", "the classic concert sound", {0.3, 2.3, 0.85, 22, 0.45, 15}},
           Golden{"Cavern", "vaster than a cathedral: very long, dark, smeared", {0.35, 7.0, 1.0, 50, 0.3, 28}},
           Golden{"Stadium", "open air: echoes off the far stands, little tail", {0.3, 2.2, 1.0, 60, 0.4, 27}},
           Golden{"Dark Plate", "a damped plate: smooth and soft", {0.25, 1.3, 0.0, 15, 0.3, 24}},
       }) {
    const auto t = find(g.name);
    EXPECT_EQ(t.description, g.description) << g.name;
    EXPECT_EQ(t.values, g.values) << g.name;
  }

  // Every row number appears once, and each type is a valid setting whose spec selects its row.
  std::vector<double> characters;
  // Off is skipped: its zero amount yields no spec, and its 15 would count as a duplicate.
  for (const auto& t : types.subspan(1)) {
    characters.push_back(t.values[5]);
    Params p;
    const char* knobs[] = {"reverb_amount",   "reverb_decay",      "reverb_size",
                           "reverb_predelay", "reverb_brightness", "reverb_character"};
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(p.set(knobs[i], t.values[i])) << t.name << " " << knobs[i];
    const auto spec = dsp::ReverbSpec::from_params(p);
    ASSERT_TRUE(spec) << t.name;
    const dsp::ReverbTypeRow* row = dsp::reverb_type_row(spec->character);
    ASSERT_NE(row, nullptr) << t.name;
    EXPECT_EQ(row->name, t.name);
    EXPECT_EQ(spec->predelay, t.values[3] / 1000);
  }
  std::sort(characters.begin(), characters.end());
  // After sorting, a duplicate or gap shows as a shift: two 5s and no 6 would put 5 at index 5,
  // where 6 is expected.
  for (std::size_t i = 0; i < characters.size(); ++i) EXPECT_EQ(characters[i], static_cast<double>(i + 1));
  EXPECT_EQ(dsp::reverb_type_row(0), nullptr);
  EXPECT_EQ(dsp::reverb_type_row(29), nullptr);
}

TEST(GenericReverbResponse, HasTheSpecifiedLengthAndUnitEnergy) {
  struct Case {
    double decay, size, predelay, fs;
    std::size_t length;
  };
  for (const Case c : {
           // These terms add up to 1.824 s, a whole 87552 samples, so rounding decides the floor.
           // Reordering the sum could move the expected length by one.
           Case{1.6, 0.5, 0.012, 48000,
                static_cast<std::size_t>(std::floor((1.1 * 1.6 + 0.012 + 0.076 * 0.5 + 0.014) * 48000)) + 1},
           Case{10, 0.5, 0.012, 48000, 6 * 48000 + 1},  // cut at 6 s
           Case{0.2, 0, 0, 44100, static_cast<std::size_t>(std::floor((1.1 * 0.2 + 0.014) * 44100)) + 1},
       }) {
    const auto ir = dsp::ReverbSpec{0.3, c.decay, c.size, c.predelay, 0.5, 0}.ir(c.fs, 7);
    EXPECT_EQ(ir.size(), c.length) << "decay " << c.decay;
    EXPECT_NEAR(energy(ir), 1.0, 1e-12) << "decay " << c.decay;
  }
}

TEST(GenericReverbResponse, SameSeedSameResponseOtherSeedAnother) {
  const dsp::ReverbSpec spec{0.3, 1.6, 0.5, 0.012, 0.5, 0};
  const auto a = spec.ir(48000, 1);
  EXPECT_EQ(a, spec.ir(48000, 1));
  const auto b = spec.ir(48000, 2);
  // Must stop the test on a mismatch, as the loop indexes b by the size of a.
  ASSERT_EQ(a.size(), b.size());
  double dot = 0;
  // With both energies at 1, this sum is the correlation itself; identical responses would give 1.
  for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  EXPECT_LT(std::abs(dot), 0.2);  // unit-energy noise of two seeds is nearly uncorrelated
}

TEST(GenericReverbResponse, DecaysAtTheRequestedRate) {
  // Even 3.0 s needs only about 3.36 s of response, below the 6 s cut, so truncation does not
  // distort the slope.
  for (const double decay : {0.6, 1.6, 3.0}) {
    const auto ir = dsp::ReverbSpec{0.3, decay, 0.5, 0.012, 0.5, 0}.ir(48000, 3);
    EXPECT_NEAR(measured_rt60(ir, 48000), decay, 0.1 * decay) << "decay " << decay;
  }
}

TEST(GenericReverbResponse, StaysFiniteForAZeroDecay) {
  const auto ir = dsp::ReverbSpec{0.3, 0, 0.5, 0.012, 0.5, 0}.ir(48000, 1);
  EXPECT_TRUE(std::all_of(ir.begin(), ir.end(), [](double v) { return std::isfinite(v); }));
  // An all-zero response would pass the finite check; the energy check excludes it.
  EXPECT_NEAR(energy(ir), 1.0, 1e-12);
}

// Reflections (their places, level and signs) and tail samples of a separate, plainly written
// rendering of the generic response.
TEST(GenericReverbResponse, MatchesAnIndependentRendering) {
  const auto ir = dsp::ReverbSpec{0.3, 1.2, 0.4, 0.01, 0.6, 0}.ir(8000, 5);
  // 1.32 + 0.01 + 0.0304 + 0.014 = 1.3744 s, or 10995.2 samples at 8000 Hz, floored plus one.
  // Stopping here on a mismatch also protects the read of index 10995 below.
  ASSERT_EQ(ir.size(), 10996u);
  const std::pair<std::size_t, double> want[] = {{103, 0.14339998412778737},  {127, 0.14339998412778737},
                                                 {133, -0.14339998412778737}, {300, -0.0097688046478171427},
                                                 {2749, -0.0064868069680051451}, {10995, -7.5875221465321606e-06}};
  // The tolerance is relative because the wanted values range from about 0.14 down to 7.6e-6.
  for (auto [at, v] : want) EXPECT_NEAR(ir[at], v, 1e-12 * std::abs(v)) << at;
  // The predelay covers 80 samples and the first reflection lands 23 later, so everything before
  // index 103 must be exactly zero, with no noise leaking in.
  EXPECT_TRUE(std::all_of(ir.begin(), ir.begin() + 103, [](double v) { return v == 0.0; }));
}
