/*
 * Free block indices circulate through a ring: the constructor puts in each one, take() removes
 * one, and give_back() returns it for reuse.
 */
#include "tessaline/player/channels.hpp"

namespace tessaline::player {

TakeBlocks::TakeBlocks(std::size_t count) : storage_(count * 2 * kFrames, 0.0f), free_(count) {
  for (std::uint32_t i = 0; i < count; ++i) free_.push(i);
}

std::optional<std::uint32_t> TakeBlocks::take() noexcept {
  std::uint32_t i = 0;
  if (!free_.pop(i)) return std::nullopt;
  return i;
}

void TakeBlocks::give_back(std::uint32_t index) noexcept { (void)free_.push(index); }

}  // namespace tessaline::player
