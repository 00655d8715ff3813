#pragma once
// One channel of a filter section in transposed direct form II, 32-bit samples and coefficients
// (designed in 64-bit floats). Sound thread, no allocation, for run and the lane kernels.
#include <cstddef>
#include <span>

namespace tessaline_core::stream::mics {

struct BiquadHalf {
  float a1 = 0.0f;
  float a2 = 0.0f;
  float z1 = 0.0f;
  float z2 = 0.0f;
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;

  // Cookbook designs (slope 1 for the shelves), normalised by a0, zero state.
  static BiquadHalf high_shelf(double fs, double hz, double db);
  static BiquadHalf low_shelf(double fs, double hz, double db);
  static BiquadHalf peaking(double fs, double hz, double db, double q);

  bool at_rest() const { return z1 == 0.0f && z2 == 0.0f; }

  void run(std::span<float> samples) {
    for (float& s : samples) {
      const float x = s;
      const float y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      s = y;
    }
  }
};

// Runs up to eight halves, each over its own buffer of n samples. The AVX2 kernel puts one half in
// each vector lane and computes exactly what run does (the same float operations, no FMA).
inline constexpr std::size_t kLanes = 8;
void run_lanes_portable(std::span<BiquadHalf* const> halves, std::span<float* const> buffers, std::size_t n);
void run_lanes_avx2(std::span<BiquadHalf* const> halves, std::span<float* const> buffers, std::size_t n);
bool avx2_available();

}  // namespace tessaline_core::stream::mics
