/*
 * Fills each block from the version the shared cells name, mixing in a fading tail of the old read
 * point after a switch or a seek. The cells are read once per block, before the first frame, so a
 * request takes effect at a block's start. The position goes back to the cells after the last
 * frame. While paused it takes neither version nor seek, so both wait for the first block after
 * resuming.
 */
#include "tessaline/clips/clip_engine.hpp"

#include <algorithm>

namespace tessaline::clips {

ClipEngine::ClipEngine(std::vector<Clip> clips, std::shared_ptr<ClipCells> cells, std::uint64_t gap)
    : clips_(std::move(clips)), cells_(std::move(cells)), gap_(gap) {}

void ClipEngine::process(std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (cells_->paused.load() || clips_.empty()) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    return;
  }
  std::uint64_t n = clips_[0].left.size();
  // The shortest channel of all clips sets the length, so an index below `n` is valid in every
  // version.
  for (const Clip& c : clips_) n = std::min<std::uint64_t>(n, std::min(c.left.size(), c.right.size()));
  const std::uint64_t last = n == 0 ? 0 : n - 1;
  // The gap is at most half a second of any rate, so the sum cannot wrap in practice; saturate anyway.
  const std::uint64_t loop = n + gap_ < n ? kNone : n + gap_;
  const std::uint64_t fade_loop = loop == 0 ? 1 : loop;

  const std::uint64_t index = std::min<std::uint64_t>(cells_->version.load(), clips_.size() - 1);
  if (index != current_) {
    fade_from_ = current_;
    fade_pos_ = pos_;
    current_ = index;
    const std::uint64_t origin = cells_->origin.load();
    pos_ = std::min(last, origin == kNone ? pos_ : origin);
    fade_left_ = kFadeFrames;
  }
  const std::uint64_t sought = cells_->seek.exchange(kNone);
  if (sought != kNone) {
    fade_from_ = index;
    fade_pos_ = pos_;
    pos_ = std::min(last, sought);
    fade_left_ = kFadeFrames;
  }

  const Clip& now = clips_[current_];
  const Clip& old = clips_[fade_from_];
  for (std::size_t i = 0; i < frames; ++i) {
    float l = pos_ < n ? now.left[pos_] : 0.0f;
    float r = pos_ < n ? now.right[pos_] : 0.0f;
    if (fade_left_ > 0) {
      // The old point's share falls from 1: with 120 frames left it is 120 / 480 = 0.25, and the
      // new point has 0.75.
      const float g = static_cast<float>(fade_left_) / static_cast<float>(kFadeFrames);
      const float bl = fade_pos_ < n ? old.left[fade_pos_] * g : 0.0f;
      const float br = fade_pos_ < n ? old.right[fade_pos_] * g : 0.0f;
      l = l * (1.0f - g) + bl;
      r = r * (1.0f - g) + br;
      --fade_left_;
      fade_pos_ = (fade_pos_ + 1) % fade_loop;
    }
    left[i] = l;
    right[i] = r;
    if (++pos_ >= loop) pos_ = 0;
  }
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(frames), left.end(), 0.0f);
  std::fill(right.begin() + static_cast<std::ptrdiff_t>(frames), right.end(), 0.0f);
  cells_->position.store(pos_);
}

}  // namespace tessaline::clips
