#pragma once
// Loudness measures of a stereo signal after ITU-R BS.1770: K-weighted power, gated integrated
// loudness and true peak. Pure functions: no state kept between calls, the input is only read.
// Any thread; they allocate their working arrays, so they are not for the sound thread.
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

// The gating of `integrated` over the mean squares of its 400 ms blocks: absolute gate at
// -70 LUFS, relative gate 10 LU under the mean of the blocks that pass it, both strict.
double gated_loudness(std::span<const double> block_powers);

// True peak in dBFS over both channels (each over its own length), by 4x windowed-sinc
// interpolation; -inf for silence. Samples that are not numbers are ignored.
double true_peak_db(std::span<const float> left, std::span<const float> right);

}  // namespace tessaline_core::loudness
