#pragma once
// How long a room must hear silence before its output may be judged finished.
#include <cstdint>
#include <span>

namespace tessaline_core::stream::room {

// Samples of silent input after which the tail of `response` may be judged: at least `minimum`
// (rounded up to whole 1024-sample blocks), and for a response with a late burst after a quiet
// gap, through the end of the block where the latest burst more than 20 dB over the blocks before
// it begins, so that a room does not settle in the gap. 0 for an empty response. NaNs are
// ignored. Any thread; allocates a peak per block.
std::uint64_t guard(std::span<const float> response, std::uint64_t minimum);

}  // namespace tessaline_core::stream::room
