#pragma once
// Harmonic levels of a steady tone of known nominal pitch: the same analysis for the recordings
// and for our engine's renders, so that the two compare like with like.
#include <array>
#include <cstddef>
#include <span>

#include "tessaline-core/stream/winds/spectra.hpp"

namespace wind_spectra {

using Levels = std::array<double, tessaline_core::stream::winds::kHarmonics>;

// Each harmonic's level in dB (20 log10 of its amplitude, full scale 0), as power averaged over
// overlapping Blackman-Harris frames of the whole span (at least 0.1 s or 12 periods long). The
// pitch is followed per frame from the strongest of the first four harmonics within a semitone
// of `f0`, so vibrato and a slightly sharp or flat sample are measured at their true peaks.
// Harmonics above `top_hz` (or 0.45 x rate) are NaN, as are all of them for a span shorter than
// one frame. Any thread; allocates and plans an FFT.
// `pitch_hz` is the followed pitch averaged over the frames (NaN without a frame).
struct HarmonicAnalysis {
  Levels levels;
  double pitch_hz;
};
HarmonicAnalysis analyse_harmonics(std::span<const float> x, double rate, double f0, double top_hz);

// Levels less their strongest finite one (which becomes 0); NaN stays NaN.
Levels relative_to_strongest(const Levels& l);

// The mean absolute difference in dB of the first `count` harmonics that both measured, each set
// taken relative to its strongest among those, and levels below `floor_db` raised to it (how far
// down a level lies beyond the noise floor tells nothing). NaN when no harmonic was compared.
double mean_difference_db(const Levels& a, const Levels& b, std::size_t count, double floor_db);

}  // namespace wind_spectra
