#pragma once
// Loudness measures of a stereo signal after ITU-R BS.1770: K-weighted power, gated integrated
// loudness and true peak. Pure functions: no state kept between calls, the input is only read.
// Any thread; they allocate their working arrays, so they are not for the sound thread.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tessaline_core::loudness {

// K-weighted power of every sample, yL[i]^2 + yR[i]^2, over the first min(lengths) samples.
// Both filters start from rest.
std::vector<double> k_weighted_power(std::span<const double> left, std::span<const double> right,
                                     double rate);

// Gated integrated loudness in LUFS over the first min(lengths) samples; -inf when there is
// less than one 400 ms block, when nothing passes the gates, or at a rate below 5 Hz.
double integrated(std::span<const float> left, std::span<const float> right, double rate);

// `integrated` fed block by block, for audio that is never held whole: the same figure, bit for bit.
class IntegratedMeter {
 public:
  explicit IntegratedMeter(double rate);
  ~IntegratedMeter();
  IntegratedMeter(IntegratedMeter&&) noexcept;
  IntegratedMeter& operator=(IntegratedMeter&&) noexcept;

  // The next samples of both channels (as far as both reach).
  void add(std::span<const float> left, std::span<const float> right);
  double loudness() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The gating of `integrated` over the mean squares of its 400 ms blocks: absolute gate at
// -70 LUFS, relative gate 10 LU under the mean of the blocks that pass it, both strict.
double gated_loudness(std::span<const double> block_powers);

// True peak in dBFS over both channels (each over its own length), by 4x windowed-sinc
// interpolation; -inf for silence. Samples that are not numbers are ignored.
double true_peak_db(std::span<const float> left, std::span<const float> right);

// The interpolating half of `true_peak_db` over one channel fed block by block. `true_peak_db`
// first takes the sample peak of the left channel, scans its windows, then takes the right
// channel's sample peak and scans its windows, each scan skipping windows that cannot come near
// the running peak; a caller that starts each scan from the same peak gets the same figure.
class PeakScan {
 public:
  explicit PeakScan(float start_peak);
  void add(std::span<const float> x);
  float peak() const { return peak_; }  // linear

 private:
  float peak_;
  float carry_[15] = {};
  std::size_t carried_ = 0;
};

// The largest magnitude; samples that are not numbers are ignored.
float sample_peak(std::span<const float> x, float start = 0.0f);

}  // namespace tessaline_core::loudness
