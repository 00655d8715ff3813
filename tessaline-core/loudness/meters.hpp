#pragma once
// The integrated loudness and the true peak of `integrated` and `true_peak_db`, measured from
// stereo that arrives piece by piece (a file as it is decoded): the same figures, bit for bit,
// without holding the signal. Any thread but the sound thread (they allocate).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tessaline-core/loudness/measure_parts.hpp"

namespace tessaline_core::loudness {

// Keeps one number per 400 ms gating block (8 bytes per 100 ms of signal): the relative gate needs
// them all, and a histogram of them would change the figure.
class IntegratedMeter {
 public:
  explicit IntegratedMeter(double rate);
  // The next samples of both channels (as far as both reach).
  void add(std::span<const float> left, std::span<const float> right);
  // `integrated` of every sample added.
  double loudness() const;

 private:
  std::size_t step_;  // samples in a 100 ms step; 0 when the rate is below 5 Hz
  parts::KWeighting k_;
  parts::Channel left_;
  parts::Channel right_;
  std::size_t in_step_ = 0;
  double energy_ = 0.0;
  std::array<double, 4> last_{};  // the last four steps' energies, oldest first
  std::uint64_t steps_ = 0;
  std::vector<double> blocks_;
};

// `true_peak_db` scans each channel's windows from that channel's sample peak (the right from the
// left's result when that is higher), skipping windows whose middle lies far under the running
// peak. Fed piece by piece, the meter cannot know that start yet: it scans from the sample peak so
// far and notes each window that raised its running peak. Once the start is known, the first noted
// window above it tells whether the scan from the start would have taken the same path; when it
// would not (or too many were noted), another pass over the same frames replays the scan itself.
class TruePeakMeter {
 public:
  TruePeakMeter();
  // The next samples of both channels, of one length.
  void add(std::span<const float> left, std::span<const float> right);
  // After each pass over every frame: true when another pass is needed (rare).
  bool another_pass();
  // `true_peak_db` of the frames, once another_pass() has said no.
  double db() const;

 private:
  enum class Pass : unsigned char { First, Left, Right, Done };
  struct Raise {
    float to;      // the interpolated peak the window raised the running peak to
    float middle;  // the larger magnitude of its two middle samples
  };
  // One channel's scan across pieces: the last 15 samples wait for the next piece.
  struct Channel {
    std::vector<float> work;
    float sample_peak = 0.0f;
    float running = 0.0f;       // the scan's running peak
    std::vector<Raise> raises;  // in rising order, from `first` on
    std::size_t first = 0;
    bool overflow = false;
  };
  void scan(Channel& c, float floor, bool note);
  // The channel's peak when its scan starts from `start`, or nullopt when only a replay can tell.
  static std::optional<float> from_start(const Channel& c, float start);
  void settle_right(float left_peak);

  std::array<parts::Phase, 3> phases_;
  Pass pass_ = Pass::First;
  Channel left_;
  Channel right_;
  float peak_ = 0.0f;
};

}  // namespace tessaline_core::loudness
