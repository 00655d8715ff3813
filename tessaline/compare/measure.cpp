/*
 * Streams each version through the decoder, and through a resampler where the rates differ, adding
 * up its figures piece by piece. decode_at_rate() is the common path: AtRate receives interleaved
 * audio and passes split channels to a callback. measure() turns the figures into gains in two
 * steps, first one per version towards a common level, then one factor for the whole set.
 * check_fits() works from the frame counts alone.
 */
#include "tessaline/compare/measure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/clips/a_weighted.hpp"

namespace tessaline::compare {
namespace {

namespace audio = tessaline_core::audio;
using tessaline_core::util::sat_cast;

// Hands the decoded stereo on at the playback rate, split into its channels.
class AtRate final : public audio::StereoSink {
 public:
  using Frames = std::function<void(std::span<const float>, std::span<const float>)>;
  // Keeps a reference to `frames`, so the function must outlive the sink.
  AtRate(std::uint32_t rate, const Frames& frames) : rate_(rate), frames_(frames) {}

  void start(std::uint32_t file_rate) override {
    resampler_.reset();
    // At equal rates there is no resampler, and take() only splits the channels.
    if (file_rate != rate_) resampler_.emplace(file_rate, rate_);
  }
  void take(std::span<const float> interleaved) override {
    if (resampler_) {
      resampler_->add(interleaved, piece_);
    } else {
      piece_ = audio::split(interleaved);
    }
    hand_on();
  }
  // Fetches the frames the resampler still holds once the input has ended; without this call the
  // end of a resampled file would be lost. Call it once, after decoding has succeeded.
  void finish() {
    if (!resampler_) return;
    resampler_->finish(piece_);
    hand_on();
  }

 private:
  void hand_on() {
    // A resampler may take input without giving output yet, so empty pieces are not passed on.
    if (!piece_.left.empty()) frames_(piece_.left, piece_.right);
  }
  std::uint32_t rate_;
  const Frames& frames_;
  std::optional<audio::Resampler> resampler_;
  audio::Channels piece_;
};

// One version's figures, gathered as its frames come.
struct VersionFigures {
  explicit VersionFigures(double rate) : level(rate) {}
  clips::AWeightedMeter level;
  std::uint64_t frames = 0;
  float peak = 0.0f;
  double power = 0.0;  // the sum of squares of both channels
};

// The clip's RMS over both channels, multiplied by `gain`.
double rms(const VersionFigures& v, double gain) {
  // At least one frame, to avoid dividing by zero. The 1e-12 floor keeps the later log10 finite: a
  // silent clip has the floor on both sides of the ratio and reads 0 dB.
  const double frames = static_cast<double>(std::max<std::uint64_t>(v.frames, 1));
  return std::fmax(gain * std::sqrt(v.power / (2.0 * frames)), 1e-12);
}

}  // namespace

std::expected<void, std::string> decode_at_rate(
    const std::filesystem::path& path, std::uint32_t rate,
    const std::function<void(std::span<const float> left, std::span<const float> right)>& frames) {
  AtRate sink(rate, frames);
  if (auto r = audio::decode_into(path, sink); !r) return std::unexpected(r.error());
  sink.finish();
  return {};
}

std::uint64_t Measured::held_bytes() const {
  std::uint64_t bytes = 0;
  // A frame takes 8 bytes, two 4-byte floats, so 48000 frames add 384000. The test runs before the
  // multiplication, and a sum that would overflow stays at UINT64_MAX, which check_fits() then
  // sees as too large.
  const auto add = [&bytes](std::uint64_t f) { bytes = f > (UINT64_MAX - bytes) / 8 ? UINT64_MAX : bytes + 8 * f; };
  for (const std::uint64_t f : frames) add(f);
  if (midi) add(length);
  return bytes;
}

std::expected<Measured, std::string> measure(const Set& set, double rate, bool match) {
  const std::uint32_t read_rate = sat_cast<std::uint32_t>(rate);
  std::vector<VersionFigures> figures;
  Measured out;
  for (const Version& v : set.versions) {
    // Passed over without an entry, so frames, gains and offsets_db are indexed by audio version
    // only.
    if (set.midi && v.path.compare(*set.midi) == 0) {
      out.midi = true;
      continue;
    }
    VersionFigures& f = figures.emplace_back(rate);
    // Refers to the newest element of `figures`, so it may be used only until the next
    // emplace_back, which can move them.
    const auto take = [&f, match](std::span<const float> left, std::span<const float> right) {
      if (match) f.level.add(left, right);
      for (const auto channel : {left, right}) {
        for (const float x : channel) {
          f.peak = tessaline_core::util::nan_max(f.peak, std::fabs(x));
          f.power += static_cast<double>(x) * x;
        }
      }
      f.frames += left.size();
    };
    if (auto r = decode_at_rate(v.path, read_rate, take); !r) return std::unexpected(r.error());
    out.frames.push_back(f.frames);
  }
  // No audio version at all and a version without frames both give 0, and so the same error.
  out.length = out.frames.empty() ? 0 : *std::ranges::min_element(out.frames);
  if (out.length == 0) return std::unexpected(set.name + ": an audio file is empty");

  double set_peak = 0.0;
  for (const VersionFigures& f : figures) {
    // A version measured at -20 dB needs -6 dB, a gain of about 0.501.
    out.gains.push_back(match ? std::pow(10.0, (kMatchedDb - f.level.db()) / 20.0) : 1.0);
    set_peak = tessaline_core::util::nan_max(set_peak, out.gains.back() * static_cast<double>(f.peak));
  }
  // One factor for all keeps the versions matched to each other. A set peak of 1.5 gives a factor
  // of about 0.594, and one of 0.5 raises the set by about 1.78. An all-silent set has peak 0 and
  // is left alone.
  if (match && set_peak > 0.0)
    for (double& g : out.gains) g *= kPeakCeiling / set_peak;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    // The samples are multiplied by the gain as a float; silence stays at the floor, unchanged.
    const double applied = static_cast<double>(static_cast<float>(out.gains[i]));
    out.offsets_db.push_back(match ? 20.0 * std::log10(rms(figures[i], applied) / rms(figures[i], 1.0)) : 0.0);
  }
  return out;
}

std::expected<void, std::string> check_fits(const Set& set, const Measured& m, std::optional<std::uint64_t> memory) {
  const std::uint64_t held = m.held_bytes();
  // Exactly half still fits: 8 GB on a machine with 16 GB.
  if (!memory || held <= *memory / 2) return {};
  const auto size = [](std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    return b >= 1e9 ? fmt::format("{:.1f} GB", b / 1e9) : fmt::format("{:.1f} MB", b / 1e6);
  };
  return std::unexpected(fmt::format(
      "{}: its versions would take {} of memory decoded, more than half of this machine's {}: compare fewer or "
      "shorter versions at once (--list measures them without holding them)",
      set.name, size(held), size(*memory)));
}

}  // namespace tessaline::compare
