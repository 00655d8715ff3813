#include "tessaline-core/model/hammer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace th = tessaline_core::hammer;

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

// A plain stiff string for the hammer to strike: harmonic-ish modes up to 16 kHz.
struct StringModes {
  std::vector<double> freqs;
  std::vector<double> losses;
  double f0 = 0.0;
};

StringModes string_of(std::size_t key, std::size_t max_modes = 80) {
  StringModes s;
  s.f0 = 440.0 * std::pow(2.0, (static_cast<double>(key) - 48.0) / 12.0);
  const double b = 1e-4 * std::pow(10.0, static_cast<double>(key) / 60.0);
  for (std::size_t n = 1; n <= max_modes; ++n) {
    const double dn = static_cast<double>(n);
    const double f = dn * s.f0 * std::sqrt(1.0 + b * dn * dn);
    if (f > 16000.0) break;
    s.freqs.push_back(f);
    s.losses.push_back(0.5 + 2e-4 * f);
  }
  return s;
}

th::StrikeInput input_of(const StringModes& s, std::size_t key, double speed) {
  return th::StrikeInput{.freqs = s.freqs, .losses = s.losses, .f0 = s.f0, .key = key,
                         .position = 0.12, .strings = 3, .speed = speed};
}

// Share of the ringing energy above the fourth mode: rises as the tone brightens.
double upper_share(const th::StrikeResult& r) {
  double all = 0.0, upper = 0.0;
  for (std::size_t i = 0; i < r.amps.size(); ++i) {
    const double e = r.amps[i] * r.amps[i];
    all += e;
    if (i >= 4) upper += e;
  }
  return upper / all;
}

void expect_same_bits(const th::StrikeResult& a, const th::StrikeResult& b) {
  ASSERT_EQ(a.amps.size(), b.amps.size());
  for (std::size_t i = 0; i < a.amps.size(); ++i) {
    EXPECT_TRUE(tessaline_core::util::same_bits(a.amps[i], b.amps[i])) << "amp of mode " << i + 1;
    EXPECT_TRUE(tessaline_core::util::same_bits(a.phases[i], b.phases[i])) << "phase of mode " << i + 1;
  }
  EXPECT_TRUE(tessaline_core::util::same_bits(a.contact_time, b.contact_time));
  EXPECT_EQ(a.contacts, b.contacts);
}

}  // namespace

TEST(HammerStrike, Avx2FormGivesThePortableBits) {
  if (!th::avx2_available()) GTEST_SKIP() << "no AVX2 here";
  // Mode counts on and off the four-mode groups, soft and hard blows, odd strike points.
  struct Case { std::size_t key; std::size_t modes; double speed; double position; std::size_t strings; };
  const Case cases[] = {{0, 1, 1.0, 0.12, 1},  {5, 7, 0.3, 0.5, 1},   {20, 30, 2.0, 0.1, 2},
                        {48, 33, 4.0, 0.12, 3}, {60, 80, 6.0, 0.13, 3}, {87, 2, 5.0, 0.08, 0}};
  for (const auto& c : cases) {
    const auto s = string_of(c.key, c.modes);
    auto in = input_of(s, c.key, c.speed);
    in.position = c.position;
    in.strings = c.strings;
    SCOPED_TRACE(testing::Message() << "key " << c.key << ", " << s.freqs.size() << " modes");
    const auto portable = th::strike(in, kRate, th::StrikePath::portable);
    const auto wide = th::strike(in, kRate, th::StrikePath::avx2);
    expect_same_bits(portable, wide);
    EXPECT_GT(portable.contacts, 0u);
  }
}

TEST(HammerStrike, HarderBlowsMakeShorterContactsAndBrighterTones) {
  for (std::size_t key : {10u, 40u, 70u}) {
    const auto s = string_of(key);
    double last_contact = 1.0, last_share = 0.0;
    // Steps of about three: in the treble a contact lasts a few mode periods, so the blow's
    // spectrum has lobes and small steps in speed can shift a lobe across a mode.
    for (double speed : {0.5, 1.5, 4.5}) {
      SCOPED_TRACE(testing::Message() << "key " << key << " at " << speed << " m/s");
      const auto r = th::strike(input_of(s, key, speed), kRate, th::StrikePath::portable);
      EXPECT_LT(r.contact_time, last_contact);
      EXPECT_GT(upper_share(r), last_share);
      last_contact = r.contact_time;
      last_share = upper_share(r);
    }
  }
}

// Against a rigid string the hammer is a mass bouncing on the felt spring alone, whose contact
// time follows from the force law: for F ~ x^p it scales as speed^(-(p - 1) / (p + 1)) and, at
// p = 1, as sqrt(mass / stiffness) whatever the speed.
TEST(HammerStrike, RigidStringContactFollowsTheSpringLaw) {
  const double fine_rate = 8 * kRate;  // the contact time is counted in steps
  th::StrikeInput in{.freqs = {}, .losses = {}, .key = 0, .speed = 1.0};
  const auto contact = [&](double speed, double felt, double mass, double offset) {
    auto i = in;
    i.speed = speed;
    i.felt = felt * 1e-3;  // a soft felt, so the contact spans many steps
    i.mass_factor = mass;
    i.exponent_offset = offset;
    const auto r = th::strike(i, fine_rate);
    EXPECT_EQ(r.contacts, 1u);
    EXPECT_TRUE(r.amps.empty());
    return r.contact_time;
  };
  const double p0 = 2.3;  // the felt's exponent in the lowest key
  EXPECT_NEAR(contact(2.0, 1, 1, 0) / contact(1.0, 1, 1, 0), std::pow(2.0, -(p0 - 1) / (p0 + 1)), 2e-3);
  const double linear = 1.0 - p0;
  EXPECT_NEAR(contact(3.0, 1, 1, linear) / contact(1.0, 1, 1, linear), 1.0, 2e-3);
  EXPECT_NEAR(contact(1.0, 4, 1, linear) / contact(1.0, 1, 1, linear), 0.5, 2e-3);
  EXPECT_NEAR(contact(1.0, 1, 4, linear) / contact(1.0, 1, 1, linear), 2.0, 2e-3);
}

// A contact far shorter than the modes' periods is an impulse: mode n then rings with a
// displacement proportional to sin(n pi position) / frequency, starting as a sine.
TEST(HammerStrike, ImpulsiveBlowExcitesModesByTheStrikePoint) {
  const std::vector<double> freqs{1.0, 2.0, 3.0};
  const std::vector<double> losses{0.0, 0.0, 0.0};
  th::StrikeInput in{.freqs = freqs, .losses = losses, .f0 = 1.0, .key = 0, .position = 0.125, .strings = 1,
                     .speed = 2.0};
  const auto r = th::strike(in, kRate);
  for (std::size_t i = 0; i < freqs.size(); ++i) {
    const double n = static_cast<double>(i + 1);
    const double expected = std::sin(n * kPi * 0.125) / std::sin(kPi * 0.125) / freqs[i] * n;
    EXPECT_NEAR(r.amps[i] / r.amps[0], expected, 0.01 * expected) << "mode " << i + 1;
  }
  // The phase carries a half turn on odd modes, so an upward sine reads pi on them and 0 on even.
  EXPECT_NEAR(r.phases[0], kPi, 0.05);
  EXPECT_NEAR(std::remainder(r.phases[1], 2 * kPi), 0.0, 0.05);
  EXPECT_NEAR(r.phases[2], kPi, 0.05);
}

TEST(HammerStrike, StrikeAtTheMiddleLeavesEvenModesSilent) {
  const auto s = string_of(30, 20);
  auto in = input_of(s, 30, 2.0);
  in.position = 0.5;
  const auto r = th::strike(in, kRate);
  double odd_least = 1e300, even_most = 0.0;
  for (std::size_t i = 0; i < r.amps.size(); i += 2) odd_least = std::min(odd_least, r.amps[i]);
  for (std::size_t i = 1; i < r.amps.size(); i += 2) even_most = std::max(even_most, r.amps[i]);
  EXPECT_LT(even_most, 1e-9 * odd_least);
}

TEST(HammerStrike, EdgeInputsStayDefined) {
  const auto s = string_of(40, 24);
  const auto base = input_of(s, 40, 2.0);
  {
    SCOPED_TRACE("a hammer at rest never touches: silence after the full 30 ms");
    auto in = base;
    in.speed = 0.0;
    const auto r = th::strike(in, kRate);
    EXPECT_EQ(r.contacts, 0u);
    EXPECT_EQ(r.contact_time, 0.0);
    for (double a : r.amps) EXPECT_EQ(a, 0.0);
  }
  {
    SCOPED_TRACE("no strings counts as one");
    auto zero = base, one = base;
    zero.strings = 0;
    one.strings = 1;
    EXPECT_EQ(th::strike(zero, kRate), th::strike(one, kRate));
  }
  {
    SCOPED_TRACE("a very soft felt stays on long, but never past 30 ms");
    auto in = base;
    in.felt = 1e-6;
    const auto r = th::strike(in, kRate);
    EXPECT_GT(r.contact_time, 5 * th::strike(base, kRate).contact_time);
    EXPECT_LE(r.contact_time, 0.03);
  }
  {
    SCOPED_TRACE("modes damped past their frequency stay finite");
    const std::vector<double> freqs{0.5, 1.0, 300.0};
    const std::vector<double> losses{50.0, 10.0};
    auto in = base;
    in.freqs = freqs;
    in.losses = losses;
    const auto r = th::strike(in, kRate);
    for (std::size_t i = 0; i < r.amps.size(); ++i) {
      EXPECT_TRUE(std::isfinite(r.amps[i])) << i;
      EXPECT_TRUE(std::isfinite(r.phases[i])) << i;
    }
  }
  for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " has no step: silent modes");
    const auto r = th::strike(base, rate);
    ASSERT_EQ(r.amps.size(), s.freqs.size());
    for (double a : r.amps) EXPECT_EQ(a, 0.0);
  }
}

TEST(HammerStrike, PhasesLieInOneTurnAndAmplitudesAreFinite) {
  for (std::size_t key : {0u, 29u, 58u, 87u})
    for (double speed : {0.2, 3.0, 8.0}) {
      const auto s = string_of(key);
      const auto r = th::strike(input_of(s, key, speed), kRate);
      ASSERT_EQ(r.phases.size(), s.freqs.size());
      for (std::size_t i = 0; i < r.amps.size(); ++i) {
        EXPECT_TRUE(std::isfinite(r.amps[i]) && r.amps[i] >= 0.0) << key << " " << speed << " " << i;
        EXPECT_TRUE(r.phases[i] >= 0.0 && r.phases[i] < 2 * kPi) << key << " " << speed << " " << i;
      }
    }
}

// Every key of the default piano at every velocity layer's speed, with and without the soft
// pedal (one string fewer above the bass, a softer felt): the ringing energy is finite and
// above 0.
TEST(HammerStrike, RingingEnergyIsFiniteOnEveryKey) {
  const tessaline_core::model::Model m(tessaline_core::params::Params{}, kRate, 1);
  for (std::size_t key = 0; key < 88; ++key) {
    const double f0 = *m.fundamental(key);
    const double b = *m.inharmonicity_of(key);
    std::vector<double> freqs, losses;
    for (int n = 1; n <= 60; ++n) {
      const double f = n * f0 * std::sqrt(1.0 + b * n * n);
      if (f > 16000.0) break;
      freqs.push_back(f);
      losses.push_back(m.sustain_rates(key, f)->rate);
    }
    for (bool soft : {false, true})
      for (double vel : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const std::size_t strings = tessaline_core::model::strings_of(key) - (soft && key > 7 ? 1 : 0);
        const th::StrikeInput in{.freqs = freqs, .losses = losses, .f0 = f0, .key = key, .position = 0.12,
                                 .strings = strings, .speed = 0.4 * std::pow(12.0, vel),
                                 .felt = soft ? 0.7 : 1.0, .exponent_offset = 0.2};
        const auto r = th::strike(in, kRate);
        double energy = 0.0;
        for (double a : r.amps) energy += a * a;
        EXPECT_TRUE(std::isfinite(energy) && energy > 0.0) << "key " << key << " velocity " << vel << " soft " << soft;
        EXPECT_GT(r.contacts, 0u);
      }
  }
}
