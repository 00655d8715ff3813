#pragma once
// Full linear convolution of a signal with an impulse response by overlap-add with complex
// double-precision FFTs, for whole-song renders. Any thread but the sound thread: it allocates
// and plans (under the process-wide planner lock) on every call.
#include <cstddef>
#include <span>
#include <vector>

namespace tessaline_core::dsp {

// FFT size for a response of m samples: the smallest power of two of at least 2m, and 4096.
std::size_t fft_convolve_size(std::size_t m) noexcept;

// signal * response, signal.size() + response.size() - 1 samples; empty when either is empty.
std::vector<double> fft_convolve(std::span<const double> signal, std::span<const double> response);

}  // namespace tessaline_core::dsp
