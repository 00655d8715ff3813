#pragma once
// The body's frequency response as the piano engine asks it: the spectra of the two body impulse
// responses with a low send band blended in, and two smoothed power curves. It tells how much of
// a partial may pass through the body without being boosted or cut beyond a factor, and how much
// energy a set of decaying partials makes through it in a time window.
//
// Built once per engine (two FFTs of at least 65536 points: construction only, allocates and
// takes the FFT planner lock); afterwards read-only, and any number of threads may ask it at
// once without locks or allocation (early_energy allocates its record list).
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaline_core::regulate {

// A second-order filter Hf and how much of (1 - Hf) the send takes.
struct BodySend {
  std::int32_t on = 0;  // applied only when 1
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float amount = 0;
  float flat_level = 0;
};

// One partial for early_energy: its start value, frequency (Hz), decay rate (1/s), the weights
// in the order right, quad, left, and its share of the body feed.
struct EarlyRecord {
  double re = 0, im = 0;
  double freq = 0;
  double decay = 0;
  float w1 = 0, w2 = 0, w0 = 0;
  float share = 0;
};

class BodyResponse {
 public:
  static BodyResponse with_send(std::span<const float> left, std::span<const float> right, double sample_rate,
                                const BodySend& send);

  // The largest share of the body path (to about 2^-17) that keeps the partial at f within the
  // factor b of the smoothed body level; the closest one when none does; 1 beyond the spectrum.
  float feed_share(double f, float w0, float w1, float w2, float b) const noexcept;

  // Energy of the two channels' sums of the partials over the first t seconds (cross terms only
  // between partials within 40 Hz).
  double early_energy(std::span<const EarlyRecord> records, double t) const;

  std::vector<std::complex<float>> left, right, send;
  std::vector<float> power, rest_power;
  double bin_hz = 0;

 private:
  // The two channel responses of a partial at f with share s and weights w0, w1, w2.
  void responses(double f, float s, float w0, float w1, float w2, std::complex<float>& ra,
                 std::complex<float>& rb) const noexcept;
};

}  // namespace tessaline_core::regulate
