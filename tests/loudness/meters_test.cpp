// The meters fed piece by piece give the whole-signal figures bit for bit, whatever the pieces,
// including signals whose true peak depends on the windows the whole-signal scan skips.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/loudness/meters.hpp"
#include "tests/loudness/signals.hpp"

namespace {

using namespace tessaline_core::loudness;
using loudness_test::noise;
using loudness_test::sine;
using loudness_test::Stereo;

// Sixteen samples whose interpolation half-way between the middle two stands far above them:
// the outer samples follow the signs of the sinc's taps at full scale, the middle two are small.
void put_spike(std::vector<float>& x, std::size_t at, float outer, float middle) {
  for (int t = 0; t < 16; ++t) {
    const double u = M_PI * (t - 7.5);
    x[at + static_cast<std::size_t>(t)] = (t == 7 || t == 8) ? middle : (std::sin(u) / u > 0 ? outer : -outer);
  }
}

struct Case {
  std::string name;
  Stereo s;
  double rate;
  // Of the true-peak meter, in pieces shorter than the signal (a whole signal in one piece shows
  // every sample peak before the windows); 0: not checked (noise may need a replay too).
  int passes;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"tones", {sine(48000, 440, 0.5, 2.0), sine(48000, 660, 0.25, 2.0, 0.3)}, 48000, 1});
  {
    // Loud then quiet: the relative gate leaves the quiet part out.
    Stereo s{noise(7, 44100 * 3, 0.3), noise(8, 44100 * 3, 0.3)};
    for (std::size_t i = 44100; i < s.left.size(); ++i) s.left[i] *= 0.01f, s.right[i] *= 0.01f;
    out.push_back({"gated noise", s, 44100, 0});
  }
  out.push_back({"shorter than a block", {sine(48000, 100, 0.5, 0.3), sine(48000, 100, 0.5, 0.3)}, 48000, 1});
  out.push_back({"empty", {}, 48000, 1});
  out.push_back({"rate under 5 Hz", {noise(3, 100, 0.5), noise(4, 100, 0.5)}, 4, 1});
  {
    Stereo s{sine(48000, 1000, 0.5, 1.0), sine(48000, 1000, 0.5, 1.0)};
    s.left[4000] = std::numeric_limits<float>::quiet_NaN();
    s.right[9] = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"not a number", s, 48000, 1});
  }
  {
    // A spike whose interpolation (about 1.92) stands above the later sample at 1.6: scanned from
    // 1.6, the spike's middle (0.9) is too low to look at; scanned from the sample peak so far, it
    // raises the peak. A replay tells. With a higher middle both scans take the spike.
    Stereo s{std::vector<float>(30000, 0.0f), std::vector<float>(30000, 0.0f)};
    put_spike(s.left, 2000, 1.0f, 0.9f);
    s.left[20000] = 1.6f;
    out.push_back({"spike passed over on the left", s, 48000, 2});
    out.push_back({"spike passed over on the right", {s.right, s.left}, 48000, 2});
    out.push_back({"spikes passed over on both", {s.left, s.left}, 48000, 3});
    Stereo taken = s;
    put_spike(taken.left, 2000, 1.0f, 1.1f);
    out.push_back({"spike taken", taken, 48000, 1});
    // Whatever comes first, the right channel's scan starts from the left's result.
    Stereo after_left{std::vector<float>(30000, 0.0f), std::vector<float>(30000, 0.0f)};
    put_spike(after_left.left, 500, 0.99f, 0.99f);
    put_spike(after_left.right, 2000, 0.99f, 0.75f);
    out.push_back({"right under the left's peak", after_left, 48000, 0});
  }
  return out;
}

struct Measured {
  double lufs;
  double peak;
  int passes;
};

Measured metered(const Stereo& s, double rate, std::size_t piece) {
  IntegratedMeter lufs(rate);
  TruePeakMeter peak;
  int passes = 0;
  do {
    for (std::size_t at = 0; at < s.left.size(); at += piece) {
      const std::size_t n = std::min(piece, s.left.size() - at);
      const auto l = std::span<const float>(s.left).subspan(at, n);
      const auto r = std::span<const float>(s.right).subspan(at, n);
      if (passes == 0) lufs.add(l, r);
      peak.add(l, r);
    }
    ++passes;
  } while (peak.another_pass());
  return {lufs.loudness(), peak.db(), passes};
}

TEST(Meters, PieceByPieceGivesTheWholeSignalFiguresBitForBit) {
  for (const auto& c : cases()) {
    const double lufs = integrated(c.s.left, c.s.right, c.rate);
    const double peak = true_peak_db(c.s.left, c.s.right);
    for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{4096}, c.s.left.size() + 1}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece) + " frames");
      const Measured m = metered(c.s, c.rate, piece);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m.lufs), std::bit_cast<std::uint64_t>(lufs)) << m.lufs << " " << lufs;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m.peak), std::bit_cast<std::uint64_t>(peak)) << m.peak << " " << peak;
      if (c.passes != 0 && piece <= c.s.left.size()) {
        EXPECT_EQ(m.passes, c.passes);
      }
    }
  }
}

}  // namespace
