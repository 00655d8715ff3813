/*
 * Hands out samples from a stored block and renders the next one only when position_ reaches
 * kBlock, where it also starts.
 */
#include "tessaline/player/in_blocks.hpp"

namespace tessaline::player {

void InBlocks::process_piece(std::span<float> left, std::span<float> right) {
  for (std::size_t j = 0; j < left.size(); ++j) {
    if (position_ == tessaline_core::stream::kBlock) {
      engine_->process(left_, right_);
      position_ = 0;
    }
    left[j] = left_[position_];
    right[j] = right_[position_];
    ++position_;
  }
}

}  // namespace tessaline::player
