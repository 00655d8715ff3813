#pragma once
// The two transform steps that the head convolver and the late part share: cutting a response
// into partition spectra (construction) and turning an accumulated spectrum back into one block
// of output (sound thread, no allocation).
#include <algorithm>
#include <cstddef>
#include <span>

#include "tessaline-core/stream/conv/aligned_floats.hpp"
#include "tessaline-core/stream/conv/plans.hpp"

namespace tessaline_core::stream::conv {

// Spectra of the response cut into `count` partitions of `block` samples (the last one padded with
// zeros), each zero-padded to 2·block samples and stored `stride` floats apart in parts. time holds
// 2·block samples and is left cleared.
inline void transform_partitions(std::span<const float> response, std::size_t block, std::size_t count,
                                 std::size_t stride, const ForwardPlan& forward, AlignedFloats& time,
                                 AlignedFloats& parts) {
  for (std::size_t q = 0; q < count; ++q) {
    time.clear();
    const std::size_t from = q * block;
    const std::size_t to = std::min(response.size(), from + block);
    if (from < to) std::copy(response.begin() + from, response.begin() + to, time.data());
    forward.run(time.data(), parts.data() + q * stride);
  }
  time.clear();
}

// Inverse-transforms acc (block+1 bins) through time (2·block samples) and writes the second half,
// scaled by 1/(2·block), to out[0, block). acc is destroyed: callers clear it afterwards.
inline void inverse_second_half(const InversePlan& inverse, float* acc, AlignedFloats& time, std::size_t block,
                                float* out) noexcept {
  // The complex-to-real transform needs real DC and Nyquist bins.
  acc[1] = 0.0f;
  acc[2 * block + 1] = 0.0f;
  inverse.run(acc, time.data());
  const float scale = 1.0f / static_cast<float>(2 * block);
  for (std::size_t j = 0; j < block; ++j) out[j] = time[block + j] * scale;
}

}  // namespace tessaline_core::stream::conv
