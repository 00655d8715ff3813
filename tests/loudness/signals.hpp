#pragma once
// Generated test signals shared by the loudness tests.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "tessaline-core/util/random.hpp"

namespace loudness_test {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// A sine of `seconds` at peak amplitude `amp`, appended to `out`.
inline void append_sine(std::vector<float>& out, double rate, double freq, double amp, double seconds,
                        double phase = 0.0) {
  const auto n = static_cast<std::size_t>(std::llround(seconds * rate));
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase)));
  }
}

inline std::vector<float> sine(double rate, double freq, double amp, double seconds, double phase = 0.0) {
  std::vector<float> v;
  append_sine(v, rate, freq, amp, seconds, phase);
  return v;
}

inline double db_to_amp(double db) { return std::pow(10.0, db / 20.0); }

// Gaussian noise of a given RMS, seeded.
inline std::vector<float> noise(std::uint64_t seed, std::size_t n, double rms) {
  tessaline_core::util::SplitMix64 rng(seed);
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(rng.gauss() * rms);
  return v;
}

}  // namespace loudness_test
