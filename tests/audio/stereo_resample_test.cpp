// Channel mapping to stereo and Catmull-Rom resampling of interleaved stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "tessaline-core/audio/interleaved.hpp"

namespace {

namespace audio = tessaline_core::audio;

TEST(Stereo, ChannelCountsMapToLeftAndRight) {
  struct Case {
    const char* name;
    std::vector<float> in;
    unsigned channels;
    std::vector<float> out;
  };
  const std::vector<Case> cases = {
      {"mono doubles", {1, 2, 3}, 1, {1, 1, 2, 2, 3, 3}},
      {"stereo unchanged", {1, 2, 3, 4}, 2, {1, 2, 3, 4}},
      {"three channels keep the first two", {1, 2, 3, 4, 5, 6}, 3, {1, 2, 4, 5}},
      {"a partial frame counts from its second value", {1, 2, 3, 4, 5, 6, 7, 8}, 3, {1, 2, 4, 5, 7, 8}},
      {"a lone last value is dropped", {1, 2, 3, 4, 5, 6, 7}, 3, {1, 2, 4, 5}},
      {"nothing gives nothing", {}, 2, {}},
      {"no channels give nothing", {1, 2}, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio::stereo(c.in, static_cast<std::uint16_t>(c.channels)), c.out) << c.name;
    // Cut into pieces anywhere, frames split between pieces included, the same frames come out.
    for (std::size_t piece : {1, 2, 5}) {
      audio::StereoFold fold(static_cast<std::uint16_t>(c.channels));
      std::vector<float> all, part;
      for (std::size_t at = 0; at < c.in.size(); at += piece) {
        fold.fold(std::span<const float>(c.in).subspan(at, std::min(piece, c.in.size() - at)), part);
        all.insert(all.end(), part.begin(), part.end());
      }
      EXPECT_EQ(all, c.out) << c.name << ", pieces of " << piece;
    }
  }
}

std::vector<float> ramp_stereo(std::size_t frames) {
  std::vector<float> v;
  for (std::size_t i = 0; i < frames; ++i) {
    v.push_back(static_cast<float>(i));
    v.push_back(-2.0f * static_cast<float>(i));
  }
  return v;
}

TEST(Resample, FrameCountsFollowTheShorterBound) {
  EXPECT_EQ(audio::resample(ramp_stereo(48000), 48000, 44100).left.size(), 44098u);
  EXPECT_EQ(audio::resample(ramp_stereo(100), 24000, 48000).left.size(), 196u);
  EXPECT_EQ(audio::resample(ramp_stereo(1000), 48000, 8000).left.size(), 166u);
  for (std::size_t frames : {0, 1, 2}) {
    auto r = audio::resample(ramp_stereo(frames), 44100, 48000);
    EXPECT_TRUE(r.left.empty() && r.right.empty()) << frames;
  }
  // A target of 0 Hz has no frames to give.
  EXPECT_TRUE(audio::resample(ramp_stereo(100), 48000, 0).left.empty());
}

TEST(Resample, ACubicThroughFourFramesKeepsLinesAndHitsItsKnots) {
  // Catmull-Rom reproduces a straight line wherever all four neighbours lie on it, and passes
  // through every input frame it lands on.
  auto up = audio::resample(ramp_stereo(50), 20000, 30000);
  ASSERT_EQ(up.left.size(), 72u);
  for (std::size_t i = 2; i < up.left.size(); ++i) {
    const double p = static_cast<double>(i) * (20000.0 / 30000.0);
    if (p + 2.0 > 49.0) break;
    EXPECT_NEAR(up.left[i], p, 1e-4) << i;
    EXPECT_NEAR(up.right[i], -2.0 * p, 2e-4) << i;
  }
  EXPECT_EQ(up.left[3], 2.0f);
  EXPECT_EQ(up.right[3], -4.0f);

  // At the first frame the missing neighbour is the first frame itself.
  std::vector<float> step = {0, 0, 1, 1, 1, 1, 1, 1};
  auto s = audio::resample(step, 2, 4);
  ASSERT_EQ(s.left.size(), 4u);
  // t = 0.5 between frames 0 and 1 (p0 = p1 = 0, p2 = p3 = 1); then between 1 and 2, where the
  // cubic overshoots the flat top.
  EXPECT_EQ(s.left, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0625f}));
  EXPECT_EQ(s.right, s.left);
}

// Fed in pieces cut anywhere (single frames, a few, large runs), the resampler gives what one call
// over the whole gives, bit for bit: also where an output falls exactly on the input's last frames.
TEST(Resample, PiecesCutAnywhereGiveTheWholeResult) {
  std::vector<float> in;
  for (std::size_t i = 0; i < 2 * 4801; ++i) in.push_back(static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.001 * i));
  for (const auto& [from, to] : {std::pair{48000u, 44100u}, {44100u, 48000u}, {96000u, 48000u}, {8000u, 96000u}}) {
    for (const std::size_t frames : {std::size_t{3}, std::size_t{482}, std::size_t{4801}}) {
      SCOPED_TRACE(testing::Message() << from << " to " << to << ", " << frames << " frames");
      const std::span<const float> whole = std::span<const float>(in).first(2 * frames);
      const audio::Channels expected = audio::resample(whole, from, to);
      audio::Resampler r(from, to);
      audio::Channels got, piece;
      std::size_t at = 0, cut = 1;
      while (at < frames) {
        const std::size_t n = std::min(cut, frames - at);
        r.add(whole.subspan(2 * at, 2 * n), piece);
        got.left.insert(got.left.end(), piece.left.begin(), piece.left.end());
        got.right.insert(got.right.end(), piece.right.begin(), piece.right.end());
        at += n;
        cut = cut * 7 % 1031;  // 1, 7, 49, 343, 339, ...
      }
      r.finish(piece);
      got.left.insert(got.left.end(), piece.left.begin(), piece.left.end());
      got.right.insert(got.right.end(), piece.right.begin(), piece.right.end());
      EXPECT_EQ(got.left, expected.left);
      EXPECT_EQ(got.right, expected.right);
    }
  }
}

TEST(Split, EvenPositionsLeftOddRight) {
  auto c = audio::split(std::vector<float>{1, 2, 3, 4, 5});
  EXPECT_EQ(c.left, (std::vector<float>{1, 3}));
  EXPECT_EQ(c.right, (std::vector<float>{2, 4}));
}

}  // namespace
