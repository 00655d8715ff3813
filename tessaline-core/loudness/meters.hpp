#pragma once
// The true peak of `true_peak_db` measured from stereo that arrives piece by piece (a file as it
// is decoded), without holding the signal: the same figure, bit for bit. With `IntegratedMeter`
// (measures.hpp) it measures a file as it is read. Any thread but the sound thread (it allocates).
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tessaline-core/loudness/measures.hpp"

namespace tessaline_core::loudness {

// `true_peak_db` scans each channel's windows from that channel's sample peak (the right from the
// left's result when that is higher), skipping windows whose middle lies far under the running
// peak. Fed piece by piece, the meter cannot know that start yet: it scans from the sample peak so
// far and notes each window that raised its running peak. Once the start is known, the first noted
// window above it tells whether the scan from the start would have taken the same path; when it
// would not (or too many were noted), another pass over the same frames replays the scan itself
// (`PeakScan`).
class TruePeakMeter {
 public:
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
  // One channel's first scan across pieces: the last 15 samples wait for the next piece.
  struct Channel {
    std::vector<float> work;
    float sample_peak = 0.0f;
    float running = 0.0f;       // the scan's running peak
    std::vector<Raise> raises;  // in rising order, from `first` on
    std::size_t first = 0;
    bool overflow = false;
    std::optional<PeakScan> replay;
  };
  void scan(Channel& c, float floor);
  // The channel's peak when its scan starts from `start`, or nullopt when only a replay can tell.
  static std::optional<float> from_start(const Channel& c, float start);
  void settle_right(float left_peak);

  Pass pass_ = Pass::First;
  Channel left_;
  Channel right_;
  float peak_ = 0.0f;
};

}  // namespace tessaline_core::loudness
