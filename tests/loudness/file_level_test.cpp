// File levels, endings and the fade at the end of a file.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tests/loudness/signals.hpp"

namespace {

using namespace tessaline_core::loudness;

// For the level tests; the fade tests pass 1000 Hz instead, so that one sample is one millisecond.
constexpr double kRate = 48000;

TEST(FileLevel, NamesAndChoices) {
  EXPECT_EQ(FileLevel::lufs(-14.0).name(), "-14 LUFS");
  EXPECT_EQ(FileLevel::lufs(-16.0).name(), "-16 LUFS");
  EXPECT_EQ(FileLevel::lufs(-18.0).name(), "-18 LUFS");
  // The name follows from the value: -15 matches none of the named targets, so it falls back to
  // "custom".
  EXPECT_EQ(FileLevel::lufs(-15.0).name(), "custom");
  EXPECT_EQ(FileLevel::peak().name(), "peak -1 dB");
  EXPECT_EQ(FileLevel::engine().name(), "engine level");
  for (const auto& c : kFileLevelChoices) EXPECT_EQ(c.level.name(), c.name);
  // The positions in the table are pinned too, so reordering the choices fails here even when
  // every name still matches.
  EXPECT_EQ(kFileLevelChoices[0].level, FileLevel::lufs(-14.0));
  EXPECT_EQ(kFileLevelChoices[4].level, FileLevel::engine());
  EXPECT_EQ(name(FileEnding::FadeOut), "fade out");
  EXPECT_EQ(name(FileEnding::RingOut), "ring out");
  for (const auto& c : kFileEndingChoices) EXPECT_EQ(name(c.ending), c.name);
}

TEST(FileLevel, LufsLevelsAndReports) {
  std::vector<float> l = loudness_test::sine(kRate, 500, 0.05, 4);
  std::vector<float> r = loudness_test::sine(kRate, 700, 0.03, 4);
  // The two tones together measure about -28 LUFS, so some 12 dB of gain leaves the peaks far
  // below -1 dB and the loudness alone decides the result. apply() works in place: the checks
  // below measure the levelled audio.
  const std::string text = FileLevel::lufs(-16.0).apply(l, r, kRate);
  EXPECT_EQ(text.rfind("-16.0 LUFS, true peak ", 0), 0u) << text;
  EXPECT_NEAR(integrated(l, r, kRate), -16.0, 0.05);
  EXPECT_LE(true_peak_db(l, r), -1.0);
}

TEST(FileLevel, PeakNormalisesToMinusOneTruePeak) {
  std::vector<float> l = loudness_test::sine(kRate, 1000, 0.25, 2);
  std::vector<float> r(l.size(), 0.0f);
  const std::string text = FileLevel::peak().apply(l, r, kRate);
  EXPECT_NEAR(true_peak_db(l, r), -1.0, 1e-3);
  // 0.25 is -12.04 dB: +11.0 dB brings it to -1 dB; one channel of a -1 dB sine is -4.0 LUFS.
  EXPECT_EQ(text, "-4.0 LUFS, true peak -1.0 dB (+11.0 dB, no limiting)");
}

TEST(FileLevel, SilenceIsReportedAndLeftAlone) {
  // A full second, long enough to measure, so it is the content that makes this silence and not
  // the length.
  for (const FileLevel& level : {FileLevel::lufs(-14.0), FileLevel::peak()}) {
    std::vector<float> l(48000, 0.0f);
    std::vector<float> r(48000, 0.0f);
    EXPECT_EQ(level.apply(l, r, kRate), "silence");
    EXPECT_EQ(l, std::vector<float>(48000, 0.0f));
  }
  // Too short to measure: silence for the Lufs levels too, and the audio is kept.
  std::vector<float> l = loudness_test::sine(kRate, 1000, 0.5, 0.3);
  // Loudness is measured over 400 ms blocks, and 0.3 s does not fill one.
  std::vector<float> r = l;
  const auto kept = l;
  EXPECT_EQ(FileLevel::lufs(-14.0).apply(l, r, kRate), "silence");
  EXPECT_EQ(l, kept);
}

TEST(FileLevel, EngineLevelChangesNothingAndWarnsOfClipping) {
  std::vector<float> l = loudness_test::sine(kRate, 1000, 0.5, 2);
  std::vector<float> r = l;
  const auto kept = l;
  // 0.5 is -6.02 dB; a sine's power lies 3 dB under its peak, and the same tone on both channels
  // adds those 3 dB back.
  EXPECT_EQ(FileLevel::engine().apply(l, r, kRate), "-6.0 LUFS, true peak -6.0 dB, at its own level");
  EXPECT_EQ(l, kept);
  std::vector<float> hot = loudness_test::sine(kRate, 1000, 1.5, 2);
  std::vector<float> hot_r(hot.size(), 0.0f);
  // 1.5 is +3.5 dB, and a single channel puts the loudness 3 dB below that, at 0.5. The peak above
  // 0 dB brings the warning.
  EXPECT_EQ(FileLevel::engine().apply(hot, hot_r, kRate),
            "0.5 LUFS, true peak +3.5 dB, at its own level CLIPPED: lower the levels (gain, or the layers')");
}

TEST(FadeOut, OnlyWhenTheLastTenthOfASecondSounds) {
  // 1000 Hz: the last 100 samples are tested. A value of exactly 0.0001 sounds.
  std::vector<float> l(1000, 0.5f);
  std::vector<float> r(1000, 0.5f);
  // Just under the threshold on both channels; the loud 900 samples before must not count.
  for (std::size_t i = 900; i < 1000; ++i) l[i] = r[i] = 0.00009f;
  auto kept_l = l;
  EXPECT_FALSE(fade_out_if_sounding(l, r, 1000, 0.5));
  EXPECT_EQ(l, kept_l);
  // One sample on one channel is enough.
  r[950] = 0.0001f;
  EXPECT_TRUE(fade_out_if_sounding(l, r, 1000, 0.5));
  std::vector<float> nan_end(1000, 0.0f);
  std::vector<float> zeros(1000, 0.0f);
  // NaN compares false with everything, so a plain "at least 0.0001" test would miss it.
  nan_end[999] = std::nanf("");
  EXPECT_TRUE(fade_out_if_sounding(zeros, nan_end, 1000, 0.5));
  EXPECT_FALSE(fade_out_if_sounding(std::span<float>{}, std::span<float>{}, 1000, 4.0));
}

TEST(FadeOut, RaisedCosineEndingAtZero) {
  std::vector<float> l(1000, 1.0f);
  std::vector<float> r(1000, -0.5f);
  ASSERT_TRUE(fade_out_if_sounding(l, r, 1000, 0.4));  // f = 400 samples
  for (std::size_t i = 0; i < 600; ++i) EXPECT_EQ(l[i], 1.0f) << i;
  // j starts at 1, so the first faded sample is already below full level and j = 400 lands on
  // zero. Halfway, j = 200 is sample 799 with a gain of 0.5.
  for (std::size_t j = 1; j <= 400; ++j) {
    const double k = (1.0 + std::cos(std::numbers::pi * static_cast<double>(j) / 400.0)) / 2.0;
    EXPECT_FLOAT_EQ(l[600 + j - 1], static_cast<float>(k)) << j;
    EXPECT_FLOAT_EQ(r[600 + j - 1], static_cast<float>(-0.5 * k)) << j;
  }
  EXPECT_EQ(l[999], 0.0f);
  EXPECT_EQ(r[999], 0.0f);

  // Longer than the file: the whole file fades; the shorter channel decides the length.
  std::vector<float> a(50, 1.0f);
  std::vector<float> b(80, 1.0f);
  // 4 s would be 4000 samples; the fade is cut to the 50 both channels have, so a[0] gets about
  // 0.999.
  ASSERT_TRUE(fade_out_if_sounding(a, b, 1000, 4.0));
  EXPECT_LT(a[0], 1.0f);
  EXPECT_EQ(a[49], 0.0f);
  EXPECT_EQ(b[49], 0.0f);
  // Past the shorter channel's end nothing is touched.
  EXPECT_EQ(b[50], 1.0f);
}

}  // namespace
