// Finishing an offline render: the trimmed length, the gain, the peak and the carried counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tessaline-core/render/quality_level.hpp"
#include "tessaline-core/render/rendered.hpp"

namespace {

using tessaline_core::render::finish;
using tessaline_core::render::kSilentTail;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The kept length is the later of two ends, one past the last loud sample or the last event's time
// in samples rounded up, and is then cut to what was rendered and to the channels' 1000 samples.
// For the first row 0.2505 s gives ceil(250.5) = 251, past the 100 loud samples.
TEST(Finish, TrimsTheSilentTailButNotBeforeTheLastEvent) {
  struct Row {
    const char* what;
    std::size_t loud_until;  // samples [0, loud_until) at 0.5 in the left channel, rest silent
    double last_event;       // seconds, at 1000 Hz
    std::size_t rendered;
    std::size_t expected;
  };
  const Row rows[] = {
      {"silent after the last event ends at ceil(t * rate)", 100, 0.2505, 1000, 251},
      {"sound past the last event is kept", 600, 0.25, 1000, 600},
      {"a floor past the rendered length is the rendered length", 100, 5.0, 1000, 1000},
      {"a negative event time gives no floor", 300, -1.0, 1000, 300},
      {"a rendered count under the channels' length caps it", 900, 0.1, 700, 700},
      {"a rendered count beyond the channels is cut to them", 1000, 0.0, 5000, 1000},
      {"nothing loud, no floor: empty", 0, 0.0, 1000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<double> left(1000, 0.0);
    std::vector<double> right(1000, 0.0);
    for (std::size_t i = 0; i < r.loud_until; ++i) left[i] = 0.5;
    // The two counts, 3 and 7, differ from each other and from the lengths, so swapped or
    // recomputed arguments would show below.
    const auto out = finish(left, right, 1.0, r.last_event, r.rendered, 3, 7, 1000);
    EXPECT_EQ(out.left.size(), r.expected);
    EXPECT_EQ(out.right.size(), r.expected);
    EXPECT_DOUBLE_EQ(out.seconds, static_cast<double>(r.expected) / 1000.0);
    EXPECT_EQ(out.notes, 3u);
    EXPECT_EQ(out.extra, 7u);
    EXPECT_EQ(out.rate, 1000u);
  }
}

// Both edges are tried with one loud sample and an event time of 0, so that sample alone sets the
// length.
TEST(Finish, ThresholdIsStrictAndAppliesAfterTheGain) {
  // Exactly -90 dB after the gain counts as silent; the next double up does not.
  std::vector<double> left(100, 0.0);
  // Doubling here and halving by the gain of 0.5 are both exact in binary floating point, so the
  // finished sample equals the threshold itself with no rounding in between. Equal is not loud,
  // hence length 0.
  left[80] = kSilentTail * 2.0;
  EXPECT_EQ(finish(left, std::vector<double>(100, 0.0), 0.5, 0.0, 100, 0, 0, 48000).left.size(), 0u);
  // One step up from the threshold is loud, and index 80 as the last loud sample makes 81 samples.
  left[80] = std::nextafter(kSilentTail * 2.0, kInf);
  EXPECT_EQ(finish(left, std::vector<double>(100, 0.0), 0.5, 0.0, 100, 0, 0, 48000).left.size(), 81u);
  // The right channel ends the trim as well, negative values too.
  std::vector<double> right(100, 0.0);
  // The trim goes by magnitude: -1e-3 is -60 dB, well over the threshold, and index 90 keeps 91
  // samples.
  right[90] = -1e-3;
  EXPECT_EQ(finish(std::vector<double>(100, 0.0), right, 1.0, 0.0, 100, 0, 0, 48000).left.size(), 91u);
  // A tail loud up to the end keeps everything.
  EXPECT_EQ(finish(std::vector<double>(100, 1e-3), std::vector<double>(100, 0.0), 1.0, 0.0, 100, 0, 0, 48000).left.size(), 100u);
}

TEST(Finish, AppliesTheGainAndMeasuresTheSamplePeak) {
  // The NaN sits in the last place, and the event time of 0.004 s at 1000 Hz sets a floor of 4, so
  // all four samples stay whatever the trim makes of the NaN.
  std::vector<double> left{0.1, -0.8, 0.3, std::nan("")};
  std::vector<double> right{0.2, 0.4, -0.6, 0.0};
  const auto full = finish(left, right, 1.0, 0.004, 4, 0, 0, 1000);
  const auto half = finish(left, right, 0.5, 0.004, 4, 0, 0, 1000);
  ASSERT_EQ(half.left.size(), 4u);
  EXPECT_EQ(half.left[1], static_cast<float>(-0.4));
  EXPECT_EQ(half.right[2], static_cast<float>(-0.3));
  EXPECT_NEAR(full.peak_db, 20.0 * std::log10(0.8), 1e-6);  // the NaN is ignored
  // Half the gain lowers the peak by 20 * log10(2) = 6.0206 dB, so the peak is measured after the
  // gain.
  EXPECT_NEAR(full.peak_db - half.peak_db, 6.0206, 1e-4);
}

TEST(Finish, EmptyRenderGivesEmptyChannelsAndMinusInfinity) {
  // An event at 2 s would ask for 96000 samples, but nothing was rendered, so the floor is cut to
  // zero.
  const auto out = finish({}, {}, 1.0, 2.0, 0, 0, 0, 48000);
  EXPECT_TRUE(out.left.empty());
  EXPECT_TRUE(out.right.empty());
  EXPECT_EQ(out.peak_db, -kInf);
  EXPECT_EQ(out.seconds, 0.0);
  // Silence is not the same as empty: the event at 0.005 s keeps 5 zero samples, while their peak
  // is still minus infinity.
  const auto silent = finish(std::vector<double>(10, 0.0), std::vector<double>(10, 0.0), 1.0, 0.005, 10, 0, 0, 1000);
  EXPECT_EQ(silent.left.size(), 5u);
  EXPECT_EQ(silent.peak_db, -kInf);
}

TEST(QualityLevel, TextForms) {
  using tessaline_core::render::QualityLevel;
  EXPECT_EQ(name(QualityLevel::Draft), "Draft");
  EXPECT_EQ(name(QualityLevel::Regular), "Regular");
  EXPECT_EQ(name(QualityLevel::Final), "Final");
}

}  // namespace
