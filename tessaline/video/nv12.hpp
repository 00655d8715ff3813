#pragma once
// RGB pictures as the encoder takes them: NV12, BT.709 colours in TV range (16 to 235).
// Any thread; no allocation.
#include <cstdint>
#include <span>

namespace tessaline::video {

// `rgb` holds width x height pixels, 3 bytes each; `nv12` width x height x 3 / 2 bytes (the luma
// plane, then interleaved U, V for every 2 x 2 block).
void rgb_to_nv12(std::span<const std::uint8_t> rgb, unsigned width, unsigned height, std::span<std::uint8_t> nv12);

}  // namespace tessaline::video
