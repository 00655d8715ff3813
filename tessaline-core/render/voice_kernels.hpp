#pragma once
// The exact render's inner loop: four decaying complex oscillators side by side over a stretch
// of a 64-bit buffer. A portable form (the reference) and an AVX2 form in
// voice_kernels_avx2.cpp do the same f64 operations per lane in the same order, without FMA, and
// add the lanes into each sample in lane order, so both give the same bits as one oscillator
// after the other. The path is the piano kernels' (chosen from the processor, forced by tests).
// Any thread; no allocation.
#include <array>
#include <span>

namespace tessaline_core::render {

struct FourOscs {
  std::array<double, 4> re, im;  // states
  std::array<double, 4> cr, ci;  // steps: decay per sample times the rotation
};

// For every sample k of `out`: out[k] += Im z0, += Im z1, += Im z2, += Im z3, then every z ← z·c.
void run_four(FourOscs& o, std::span<double> out) noexcept;

namespace detail {
void run_four_portable(FourOscs& o, std::span<double> out) noexcept;
void run_four_avx2(FourOscs& o, std::span<double> out) noexcept;
}  // namespace detail

}  // namespace tessaline_core::render
