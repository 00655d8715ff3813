#pragma once
// Block-mode and chunk-mode steps of a stereo room whose four responses connect two inputs to
// two outputs: c0 left to left, c1 left to right, c2 right to left, c3 right to right, all built
// with the same block size B. The block step equals running the four convolvers separately
// (c0 + c2 into the left output, c1 + c3 into the right) with two forward and two inverse
// transforms per block instead of four each, because each input spectrum serves both of its
// responses.
//
// Only c0 and c2 take in input; c1 and c3 follow their block and slot counts. The late parts
// contribute only when all four convolvers have one, and then their work is done all at once at
// each late block end. Inputs and outputs hold at least B samples each and must not overlap.
// A room may switch between this step and chunk mode (the chunk step or its four convolvers):
// sound in flight across a switch may lose part of its tail, but old sound never comes back.
// Sound thread, no allocation.
#include <span>

#include "tessaline-core/stream/conv/convolver.hpp"

namespace tessaline_core::stream::conv {

void process_room_2x2(Convolver& c0, Convolver& c1, Convolver& c2, Convolver& c3,
                      std::span<const float> in_left, std::span<const float> in_right,
                      std::span<float> out_left, std::span<float> out_right) noexcept;

// The chunk-mode twin: in_left and in_right of one length, any length, and outputs at least as
// long (not overlapping them). It equals process_chunk on the four convolvers, summed as above,
// and like it its output does not depend on how the input is cut into calls. At every level (the
// head, the near parts, the late parts) each input's block is transformed once for its two
// responses and each output's accumulated spectrum inverse-transformed once, the four products
// of a partition go through one kernel, and the partition work stays spread over the chunks of a
// block. c1 and c3 follow as in the block step; the late transforms stay staggered (each input
// taken in at its leader's take point, each output given at its own part's give point). Rooms
// whose four convolvers differ in block, partition count, near part or late part at any level
// are run as four separate convolvers. Sound thread, no allocation.
void process_room_2x2_chunk(Convolver& c0, Convolver& c1, Convolver& c2, Convolver& c3,
                            std::span<const float> in_left, std::span<const float> in_right,
                            std::span<float> out_left, std::span<float> out_right) noexcept;

}  // namespace tessaline_core::stream::conv
