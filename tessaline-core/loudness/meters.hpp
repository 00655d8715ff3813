#pragma once
// The integrated loudness and the true peak of `integrated` and `true_peak_db`, measured from
// stereo that arrives piece by piece (a file as it is decoded): the same figures, bit for bit,
// without holding the signal. Any thread but the sound thread (they allocate).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tessaline-core/loudness/measure_parts.hpp"

namespace tessaline_core::loudness {

// Keeps one number per 400 ms gating block (8 bytes per 100 ms of signal): the relative gate needs
// them all, and a histogram of them would change the figure.
class IntegratedMeter {
 public:
  explicit IntegratedMeter(double rate);
  // Interleaved stereo frames (left, right, ...), in order.
  void take(std::span<const float> frames);
  // `integrated` of every frame taken.
  double lufs() const;

 private:
  std::size_t step_;  // samples in a 100 ms step; 0 when the rate is below 5 Hz
  parts::KWeighting k_;
  parts::KChannel left_;
  parts::KChannel right_;
  std::size_t in_step_ = 0;
  double energy_ = 0.0;
  std::array<double, 4> last_{};  // the last four steps' energies, oldest first
  std::uint64_t steps_ = 0;
  std::vector<double> blocks_;
};

// `true_peak_db` looks at each channel's sample peak before its windows and carries the left
// channel's result into the right's, skipping windows whose middle lies far under the running
// peak; the first pass finds the same figure unless a skipped window could have raised it. Then
// one or two more passes over the same frames replay the scan itself (another_pass).
class TruePeakMeter {
 public:
  TruePeakMeter();
  void take(std::span<const float> frames);
  // After each pass over every frame: true when another pass is needed.
  bool another_pass();
  // `true_peak_db` of the frames, once another_pass() has said no.
  double db() const;

 private:
  enum class Pass : unsigned char { First, Left, Right, Done };
  // One channel's windows across pieces: the last 15 samples wait for the next piece.
  struct Channel {
    std::vector<float> work;
    float sample_peak = 0.0f;
    float window_peak = 0.0f;  // of the windows the first pass looked at
    float risky_peak = 0.0f;   // of those whose interpolation stands out from their middle
    float replayed = 0.0f;     // the running peak of a replay
  };
  void first_pass(Channel& c, float floor);
  void replay(Channel& c);
  void settle_right(float left_peak);

  std::array<parts::Phase, 3> phases_;
  Pass pass_ = Pass::First;
  Channel left_;
  Channel right_;
  float peak_ = 0.0f;
};

}  // namespace tessaline_core::loudness
