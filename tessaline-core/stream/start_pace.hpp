#pragma once
// Key-downs admitted at a bounded pace. Starting a note costs far more than rendering a block, so
// the notes a flood would start at once cost many blocks' time: a key-down beyond the pace is
// refused (the caller drops and counts it). The credit is kept in frames x starts a block: every
// frame rendered adds kStartsPerBlock, a start takes kBlock, and at most `burst` starts are held,
// so that the pace is the same in pieces of any length as in whole blocks.
//
// One thread (the one that renders); no allocation.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tessaline-core/stream/engine.hpp"

namespace tessaline_core::stream {

// Note-ons started on average, a block of kBlock frames each (about 3,000 a second at 48 kHz).
inline constexpr std::size_t kStartsPerBlock = 64;

class StartPace {
 public:
  // Full at first: `burst` starts may follow at once.
  explicit constexpr StartPace(std::size_t burst) noexcept : most_(std::uint64_t{burst} * kBlock), credit_(most_) {}

  // The credit of `frames` more frames.
  void add(std::uint64_t frames) noexcept { credit_ = std::min(credit_ + frames * kStartsPerBlock, most_); }
  // Takes one start's credit; false when there is none left.
  bool take() noexcept {
    if (credit_ < kBlock) return false;
    credit_ -= kBlock;
    return true;
  }

 private:
  std::uint64_t most_;
  std::uint64_t credit_;
};

}  // namespace tessaline_core::stream
