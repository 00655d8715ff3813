// The microphone weights of a note's partials.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaline-core/stream/synth/mic_weights.hpp"

namespace {

namespace ss = tessaline_core::stream::synth;
using tessaline_core::model::Partial;

// Forty harmonics of 90 Hz, up to 3600 Hz, with the second value falling as 1/i.
std::vector<Partial> spread_partials() {
  std::vector<Partial> p;
  for (int i = 1; i <= 40; ++i) p.push_back({90.0 * i, 1.0 / i, 1.0, 0.0, 0.0});
  return p;
}

TEST(MicWeights, WithoutSpreadOrGroupsEveryPartialSitsInTheMiddle) {
  const auto w = ss::mic_weights({}, 40, spread_partials(), std::nullopt, {});
  ASSERT_EQ(w.size(), 40u);
  // The middle is equal left and right weights with no third part; its squares add up to 2, the
  // same total the spread weights keep.
  for (const auto& t : w) EXPECT_EQ(t, (ss::Weights{1.0f, 1.0f, 0.0f}));
}

TEST(MicWeights, EveryWayGivesUnitPowerTriplesWithANonNegativeLeftAndRepeats) {
  const auto parts = spread_partials();
  std::vector<std::uint8_t> groups(parts.size()), sources(parts.size());
  // With 40 partials and i % 20, each group holds two partials twenty places apart, such as 90 Hz
  // and 1890 Hz, so groups are not runs of neighbours.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    groups[i] = static_cast<std::uint8_t>(i % 20);
    sources[i] = static_cast<std::uint8_t>(i % 6);
  }
  for (bool even : {false, true}) {
    for (bool grouped : {false, true}) {
      const ss::StereoSettings s{77, {5, 0.4}, 1.0, 0.35, even, 0.7};
      // Left empty when not grouped, so the same checks also cover the path without groups.
      std::optional<std::span<const std::uint8_t>> g;
      if (grouped) g = groups;
      const auto w = ss::mic_weights(s, 30, parts, g, sources);
      ASSERT_EQ(w.size(), parts.size());
      for (const auto& t : w) {
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 2.0f, 1e-5f);
        EXPECT_GE(t[0], 0.0f);
      }
      EXPECT_EQ(w, ss::mic_weights(s, 30, parts, g, sources));
      // Only the key changes from 30 to 31, so the places must depend on the key as well as on the
      // settings.
      EXPECT_NE(w, ss::mic_weights(s, 31, parts, g, sources));
    }
  }
}

TEST(MicWeights, UnisonPartialsCloserThanEightPerMilleShareOnePlace) {
  const ss::StereoSettings s{3, {0, 0.0}, 1.0, 0.35, false, 0.0};
  const std::vector<Partial> near = {{500.0, 1, 1, 0, 0}, {502.5, 1, 1, 0, 0}};  // 0.5 % apart
  const std::vector<Partial> far = {{500.0, 1, 1, 0, 0}, {505.0, 1, 1, 0, 0}};   // 1 % apart
  // The partials are in different groups in both cases, so only their distance decides: 502.5 /
  // 500 is 5 per mille and shares a place, 505 / 500 is 10 and does not.
  const std::vector<std::uint8_t> g = {0, 1};
  const auto a = ss::mic_weights(s, 40, near, std::span<const std::uint8_t>(g), {});
  const auto b = ss::mic_weights(s, 40, far, std::span<const std::uint8_t>(g), {});
  EXPECT_EQ(a[0], a[1]);
  EXPECT_NE(b[0], b[1]);
}

TEST(MicWeights, AQuietHighClusterGoesWhollyToOneSide) {
  const ss::StereoSettings s{9, {0, 0.0}, 1.0, 0.35, false, 0.0};
  const std::vector<Partial> p = {{300.0, 1.0, 1, 0, 0}, {3000.0, 0.01, 1, 0, 0}};
  const std::vector<std::uint8_t> g = {0, 1};
  const auto w = ss::mic_weights(s, 40, p, std::span<const std::uint8_t>(g), {});
  // 1.4142135 is the square root of 2, so one channel carries the whole power of 2. The comparison
  // is exact, leaving no remainder on the other side, and either side is accepted.
  const bool left = w[1] == ss::Weights{1.4142135f, 0.0f, 0.0f};
  const bool right = w[1] == ss::Weights{0.0f, 1.4142135f, 0.0f};
  EXPECT_TRUE(left || right);
}

TEST(MicWeights, FeedSharesAreOneWithoutABodyOrLevelling) {
  const auto parts = spread_partials();
  const auto w = ss::mic_weights({}, 40, parts, std::nullopt, {});
  // The null body settles the result: one share of 1.0 per partial, even with the flag true and a
  // boost limit given.
  EXPECT_EQ(ss::feed_shares(nullptr, parts, w, true, 1.2f), std::vector<float>(parts.size(), 1.0f));
}

}  // namespace

namespace {

// A ringing string's place, made without lists, is the one mic_weights gives a lone partial.
TEST(MicWeights, ALoneStringsWeightsAreThoseOfAOnePartialNote) {
  const std::uint8_t group = 0;
  for (bool even : {true, false}) {
    for (double spread : {0.0, 0.4, 1.0}) {
      ss::StereoSettings s{77, {5, 0.3}, spread, 0.35, even, 1.0};
      ss::StereoSettings flat = s;
      // Only mic_weights gets the copy with apart at 0; lone_weights gets s as it is, so the
      // equality below also requires that apart has no effect on a lone string.
      flat.apart = 0.0;
      // 27.5 and 4186 Hz are the lowest and highest notes of an 88-key piano.
      for (double f : {27.5, 110.0, 200.0, 290.0, 1000.0, 4186.0}) {
        const Partial p{f, 1.0, 0.0, 0.0, 0.0};
        const auto w = ss::mic_weights(flat, 0, std::span(&p, 1), std::span(&group, 1), {});
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(ss::lone_weights(s, f), w[0]) << "even " << even << " spread " << spread << " at " << f << " Hz";
      }
    }
  }
}

}  // namespace
