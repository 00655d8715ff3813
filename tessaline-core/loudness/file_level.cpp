/*
 * Brings a stereo recording to a chosen level in place, reporting the result as text, and fades
 * out an ending that is still sounding. `FileLevel::apply` measures the buffers and, depending on
 * the kind, scales them or leaves them as they are. `fade_out_if_sounding` tests against a fixed
 * sample threshold, so its answer can differ before and after levelling.
 */
#include "tessaline-core/loudness/file_level.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/loudness/levelling.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::loudness {

const std::array<FileLevelChoice, 5> kFileLevelChoices = {{
    {FileLevel::lufs(-14.0), "-14 LUFS",
     "the first choice: the loudness Spotify, YouTube, Amazon and Tidal play at; the limiter holds the peaks"},
    {FileLevel::lufs(-16.0), "-16 LUFS", "a little under it (Apple's level): the limiter has less to do"},
    {FileLevel::lufs(-18.0), "-18 LUFS",
     "quieter still, with room for the loud passages, so the limiter seldom has anything to do"},
    {FileLevel::peak(), "peak -1 dB",
     "as loud as it goes with nothing limited: every strike as played, but quieter than other music"},
    {FileLevel::engine(), "engine level", "nothing done: as the engine gives it (quiet, with much room over it)"},
}};

const std::array<FileEndingChoice, 2> kFileEndingChoices = {{
    {FileEnding::FadeOut, "fade out",
     "8 s after the last note the file is over; what still sounds fades out over the last 4 s"},
    {FileEnding::RingOut, "ring out", "the file runs until the sound has died by itself (two minutes at most)"},
}};

// Targets are compared exactly, so only these three values get their own label; -14.5, for
// instance, is "custom".
std::string_view FileLevel::name() const {
  switch (kind_) {
    case Kind::Lufs:
      if (target_ == -14.0) return "-14 LUFS";
      if (target_ == -16.0) return "-16 LUFS";
      if (target_ == -18.0) return "-18 LUFS";
      return "custom";
    case Kind::Peak: return "peak -1 dB";
    case Kind::Engine: return "engine level";
  }
  return "custom";
}

std::string FileLevel::apply(std::vector<float>& left, std::vector<float>& right, double rate) const {
  switch (kind_) {
    case Kind::Lufs: {
      const Levelled l = level_to_at_most(left, right, rate, target_, -1.0, 12.0);
      return l.outcome == Outcome::Silent ? std::string("silence") : l.says();
    }
    case Kind::Peak: {
      const double tp = true_peak_db(left, right);
      // Must come before the gain: a peak of minus infinity would make the factor infinite and
      // turn zero samples into NaN.
      if (!std::isfinite(tp)) return "silence";
      // Works both ways: a peak of -7 dB gives +6 dB (factor 1.995), one of +2 dB gives -3 dB
      // (factor 0.708). Both channels share the factor, which keeps their balance.
      const double gain = -1.0 - tp;
      const float k = static_cast<float>(std::pow(10.0, gain / 20.0));
      for (float& v : left) v *= k;
      for (float& v : right) v *= k;
      // Loudness is measured after scaling, whereas the peak is printed as -1.0 without a second
      // measurement, since the gain was chosen to put it there.
      const double loudness = integrated(left, right, rate);
      return fmt::format("{:.1f} LUFS, true peak {:+.1f} dB ({:+.1f} dB, no limiting)", loudness, -1.0, gain);
    }
    case Kind::Engine: {
      const double tp = true_peak_db(left, right);
      const double loudness = integrated(left, right, rate);
      std::string s = fmt::format("{:.1f} LUFS, true peak {:+.1f} dB, at its own level", loudness, tp);
      if (tp > 0.0) s += " CLIPPED: lower the levels (gain, or the layers')";
      return s;
    }
  }
  return {};
}

std::string_view name(FileEnding e) { return e == FileEnding::RingOut ? "ring out" : "fade out"; }

// Returns false, with the audio untouched, when both channels are quiet at the end. Lengths are
// taken from the shorter channel, so extra samples in a longer one are neither tested nor faded.
bool fade_out_if_sounding(std::span<float> left, std::span<float> right, double rate, double seconds) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return false;
  // The last 0.1 s decides (4800 samples at 48 kHz), or the whole recording if it is shorter.
  const std::size_t w = std::min(util::sat_cast<std::size_t>(std::floor(0.1 * rate)), n);
  const auto sounding = [&](std::span<float> x) {
    for (std::size_t i = n - w; i < n; ++i) {
      // 0.0001 is -80 dB relative to 1.0; a single sample at or above it in either channel is
      // enough to start the fade.
      if (!(std::fabs(x[i]) < 0.0001f)) return true;  // also true for NaN
    }
    return false;
  };
  if (!sounding(left) && !sounding(right)) return false;

  // The fade is cut to the recording's length and lasts at least one sample, which keeps the
  // division by f below from being by zero.
  const std::size_t f = std::max<std::size_t>(std::min(n, util::sat_cast<std::size_t>(std::floor(rate * seconds))), 1);
  for (std::size_t j = 1; j <= f; ++j) {
    // Half a cosine, from just under 1 down to exactly 0 on the last sample: with f = 4 the
    // factors are 0.854, 0.5, 0.146 and 0.
    const double k = (1.0 + std::cos(util::kPi * static_cast<double>(j) / static_cast<double>(f))) / 2.0;
    const std::size_t i = n - f + j - 1;
    left[i] = static_cast<float>(static_cast<double>(left[i]) * k);
    right[i] = static_cast<float>(static_cast<double>(right[i]) * k);
  }
  return true;
}

}  // namespace tessaline_core::loudness
