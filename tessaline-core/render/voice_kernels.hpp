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
  // Lane j adds into the first active[j] samples only; past them it has ended for good, and its
  // state is no longer needed (it goes on stepping).
  std::array<std::size_t, 4> active;
};

// For every sample k of `out`: out[k] += Im z_j for each lane j still active at k, in lane order,
// then every z ← z·c. A lane that has ended adds +0.0, which changes no sum that started at +0.0.
void run_four(FourOscs& o, std::span<double> out) noexcept;

namespace detail {
void run_four_portable(FourOscs& o, std::span<double> out) noexcept;
void run_four_avx2(FourOscs& o, std::span<double> out) noexcept;
}  // namespace detail

}  // namespace tessaline_core::render
