#pragma once
// The ear model's fixed tables, all for audio at 48 kHz analysed in 4096-point frames: the
// outer- and middle-ear weight and the quarter-Bark band of every FFT bin, the analysis window
// and the band centres. Built once, on first use, by whichever thread asks first; read-only after,
// so any number of threads may read them.
#include <array>
#include <cstddef>

namespace tessaline_core::ear {

inline constexpr std::size_t kFrameLength = 4096;
inline constexpr std::size_t kHop = 2048;
inline constexpr std::size_t kBins = kFrameLength / 2 + 1;  // 0 (DC) to 2048 (Nyquist)
inline constexpr std::size_t kBands = 96;                   // a quarter Bark each

struct Tables {
  // 10^(W/10) of the ear's weighting W in dB at bin i (i * 11.71875 Hz); 0 below 20 Hz.
  std::array<double, kBins> bin_weight;
  // The band that bin i adds into. From the arctangent Bark formula; the centres below come
  // from another one, and the two are deliberately left as they are rather than made to agree.
  std::array<unsigned, kBins> bin_band;
  // Hann window with 4095 in the denominator, and the sum of its squares.
  std::array<double, kFrameLength> window;
  double window_power;
  // Band centres in kHz.
  std::array<double, kBands> band_centre_khz;
};

const Tables& tables();

}  // namespace tessaline_core::ear
