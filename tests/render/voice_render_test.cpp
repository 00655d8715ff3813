// One note's voice against the analytic decaying sine it stands for, with the decay bending
// where the dampers fall and lift; where it ends; and the negative twins of excited strings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tessaline-core/render/voice_render.hpp"

namespace {

using tessaline_core::model::NoteSpec;
using tessaline_core::model::Partial;
using tessaline_core::render::render_voice;
using tessaline_core::render::Segment;

constexpr double kRate = 48000.0;

NoteSpec of(std::vector<Partial> partials) {
  NoteSpec s;
  s.partials = std::move(partials);
  return s;
}

TEST(VoiceRender, FollowsTheDecayingSineAcrossDamperChanges) {
  const Partial p{.freq = 440.0, .amp = 0.5, .decay = 3.0, .damp = 20.0, .phase = 0.3};
  const std::vector<Segment> segs = {{0.0, 0.25, false}, {0.25, 0.6, true}, {0.6, 1.0, false}};
  const auto v = render_voice(of({p}), segs, kRate, 1);
  // Never 120 dB down within the span: it lasts to the span's end.
  ASSERT_EQ(v.size(), 48001u);
  // The last sample lies at the span's end, where the last segment stops.
  EXPECT_EQ(v.back(), 0.0f);
  double worst = 0.0;
  for (std::size_t k = 0; k + 1 < v.size(); ++k) {
    const double t = static_cast<double>(k) / kRate;
    const double damped_for = std::fmax(0.0, std::fmin(t, 0.6) - 0.25);
    const double want = p.amp * std::exp(-p.decay * t - p.damp * damped_for) *
                        std::sin(2.0 * std::numbers::pi * p.freq * t + p.phase);
    worst = std::fmax(worst, std::fabs(static_cast<double>(v[k]) - want));
  }
  EXPECT_LT(worst, 1e-7);
}

TEST(VoiceRender, EndsWhereTheLoudestPartialIs120DbDown) {
  // 13.8155... = ln(10^6): a rate four times that falls 120 dB in a quarter second.
  const Partial fast{.freq = 1000.0, .amp = 1.0, .decay = 4 * 13.815510557964274, .damp = 0, .phase = 0};
  const Partial silent{.freq = 200.0, .amp = 0.0, .decay = 0.0, .damp = 0, .phase = 0};
  const std::vector<Segment> segs = {{0.0, 2.0, false}};
  EXPECT_EQ(render_voice(of({fast, silent}), segs, kRate, 1).size(), 12001u);
  // A partial of amplitude 0 adds nothing and does not lengthen the voice.
  EXPECT_EQ(render_voice(of({silent}), segs, kRate, 1).size(), 1u);
  // Undamped and undecaying: to the span's end.
  const Partial steady{.freq = 200.0, .amp = 0.1, .decay = 0.0, .damp = 50.0, .phase = 0};
  EXPECT_EQ(render_voice(of({steady}), segs, kRate, 1).size(), 96001u);
  // A span of nothing: one silent sample.
  const std::vector<Segment> none = {{0.0, 0.0, false}};
  const auto one = render_voice(of({steady}), none, kRate, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], 0.0f);
}

TEST(VoiceRender, ANegativeTwinLastsAsLongAsItsPartnerAndCancelsIt) {
  const Partial up{.freq = 330.0, .amp = 0.2, .decay = 2.0, .damp = 10.0, .phase = 1.0};
  Partial down = up;
  down.amp = -up.amp;
  const std::vector<Segment> segs = {{0.0, 0.5, false}, {0.5, 3.0, true}};
  const auto a = render_voice(of({up}), segs, kRate, 1);
  const auto b = render_voice(of({down}), segs, kRate, 1);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_LT(a.size(), 3u * 48000u);
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(b[k], -a[k]) << k;
  const auto both = render_voice(of({up, down}), segs, kRate, 1);
  ASSERT_EQ(both.size(), a.size());
  for (float x : both) ASSERT_EQ(x, 0.0f);
}

TEST(VoiceRender, PartialsSumInTheirOrderWhateverTheirCount) {
  // Seven partials (one group of four and three left over) against each rendered alone and added
  // in order in 64 bits: the same sum up to the final rounding to 32 bits.
  std::vector<Partial> ps;
  for (int i = 0; i < 7; ++i)
    ps.push_back({.freq = 100.0 * (i + 1), .amp = 0.1 / (i + 1), .decay = 1.0 + 5.0 * i, .damp = 30.0, .phase = 0.1 * i});
  const std::vector<Segment> segs = {{0.0, 0.3, false}, {0.3, 1.5, true}};
  const auto all = render_voice(of(ps), segs, kRate, 1);
  std::vector<double> sum(all.size(), 0.0);
  for (const Partial& p : ps) {
    const auto one = render_voice(of({p}), segs, kRate, 1);
    ASSERT_LE(one.size(), sum.size());
    for (std::size_t k = 0; k < one.size(); ++k) sum[k] += one[k];
  }
  for (std::size_t k = 0; k < all.size(); ++k) ASSERT_NEAR(all[k], sum[k], 1e-7) << k;
}

TEST(VoiceRender, AResidualLongerThanThePartialsLengthensTheVoice) {
  NoteSpec s = of({{.freq = 500.0, .amp = 1.0, .decay = 4 * 13.815510557964274, .damp = 0, .phase = 0}});
  s.residual_main = std::vector<float>(20000, 0.25f);
  const auto v = render_voice(s, std::vector<Segment>{{0.0, 1.0, false}}, kRate, 1);
  ASSERT_EQ(v.size(), 20000u);
  EXPECT_EQ(v.back(), 0.25f);
}

TEST(VoiceRender, FadeInAndNoiseStartFromSilence) {
  NoteSpec s = of({{.freq = 500.0, .amp = 1.0, .decay = 1.0, .damp = 0, .phase = 1.5}});
  s.fade = 0.002;
  s.contact_noise = tessaline_core::model::ContactNoise{.gain = 0.5, .freq = 3000.0, .time = 0.01};
  const auto v = render_voice(s, std::vector<Segment>{{0.0, 0.5, false}}, kRate, 7);
  EXPECT_EQ(v[0], 0.0f);
  // The same seed, the same noise; another seed, another.
  EXPECT_EQ(v, render_voice(s, std::vector<Segment>{{0.0, 0.5, false}}, kRate, 7));
  EXPECT_NE(v, render_voice(s, std::vector<Segment>{{0.0, 0.5, false}}, kRate, 8));
}

}  // namespace
