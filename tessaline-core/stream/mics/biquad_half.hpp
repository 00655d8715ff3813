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
    // Locals: the samples could alias the state, which would keep it in memory.
    float s1 = z1, s2 = z2;
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    for (float& s : samples) {
      const float x = s;
      const float y = c0 * x + s1;
      s1 = c1 * x - d1 * y + s2;
      s2 = c2 * x - d2 * y;
      s = y;
    }
    z1 = s1;
    z2 = s2;
  }
};

// Runs up to eight halves, each over its own buffer of n samples. The AVX2 kernel puts one half in
// each vector lane and computes exactly what run does (the same float operations, no FMA).
inline constexpr std::size_t kLanes = 8;
void run_lanes_portable(std::span<BiquadHalf* const> halves, std::span<float* const> buffers, std::size_t n);
void run_lanes_avx2(std::span<BiquadHalf* const> halves, std::span<float* const> buffers, std::size_t n);
bool avx2_available();

}  // namespace tessaline_core::stream::mics
