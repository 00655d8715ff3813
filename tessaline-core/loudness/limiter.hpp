#pragma once
// Stereo look-ahead peak limiter on 32-bit samples. The signal is delayed by L = 5 ms (at least
// one sample) and the gain is lowered smoothly over that look-ahead, so no output sample exceeds
// the ceiling. The file kind recovers exponentially (200 ms); the live kind also keeps a slow
// level that, after long limiting, lets the gain climb back at 5 dB per second.
//
// One thread owns an instance. Memory is taken at construction; process() allocates nothing
// and takes no lock (sound thread).
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace tessaline_core::loudness {

class Limiter {
 public:
  // For finished files: linear ceiling, no slow level.
  static Limiter with_ceiling(double rate, float ceiling);
  // For the player: ceiling 0.891 (about -1 dB) and the slow recovery after long limiting.
  static Limiter live(double rate);

  // Limits one block in place and returns the smallest gain applied in it (1.0 for an empty
  // block). The input gain ramps linearly from start_gain to end_gain over the block. Only the
  // samples both channels have are processed. Sound thread, no allocation.
  float process(std::span<float> left, std::span<float> right, float start_gain, float end_gain);

  // The live kind's two settings, for a caller that builds its own from with_ceiling: the slow
  // level's smoothing coefficient (0 turns the slow level off, making a file limiter) and the
  // rise of the level and the gain after long limiting, in dB per sample.
  void set_smoothing(float fall) { fall_ = fall; }
  void set_release_db(float rise_db_per_sample) { rise_db_ = rise_db_per_sample; }

  // The whole of `left` and `right` (as far as both reach) and then the look-ahead's worth of
  // silence, limited at the constant input gain `gain` in blocks of `block` samples. Each block's
  // output goes to `out(first, left, right, smallest)` lined up with the input: `first` is the
  // input index of its first sample (the look-ahead's delay is dropped) and `smallest` the block's
  // smallest gain. Input is read ahead of every index handed out, so `out` may write the result
  // over the input. Allocates two blocks: not for the sound thread.
  template <class Out>
  void run_lined_up(std::span<const float> left, std::span<const float> right, float gain, std::size_t block,
                    Out&& out);

  // The look-ahead, in samples: the delay of the limited signal.
  std::size_t latency() const { return gains_.size(); }
  bool is_live() const { return fall_ > 0.0f; }

 private:
  Limiter(double rate, float ceiling);

  std::vector<std::array<float, 2>> delay_;
  std::vector<float> gains_;
  double sum_;
  std::size_t pos_ = 0;
  std::size_t hold_ = 0;
  float ceiling_;
  float gain_ = 1.0f;
  float release_;
  float level_db_ = 0.0f;
  float fall_ = 0.0f;
  float rise_db_ = 0.0f;
};

template <class Out>
void Limiter::run_lined_up(std::span<const float> left, std::span<const float> right, float gain, std::size_t block,
                           Out&& out) {
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t delay = latency();
  const std::size_t total = n + delay;
  std::vector<float> bl(block), br(block);
  for (std::size_t start = 0; start < total; start += block) {
    const std::size_t len = std::min(block, total - start);
    for (std::size_t i = 0; i < len; ++i) {
      bl[i] = start + i < n ? left[start + i] : 0.0f;
      br[i] = start + i < n ? right[start + i] : 0.0f;
    }
    const float smallest = process(std::span(bl).first(len), std::span(br).first(len), gain, gain);
    const std::size_t skip = start >= delay ? 0 : std::min(len, delay - start);
    const std::size_t first = start + skip >= delay ? start + skip - delay : 0;
    out(first, std::span<const float>(bl).subspan(skip, len - skip), std::span<const float>(br).subspan(skip, len - skip),
        smallest);
  }
}

}  // namespace tessaline_core::loudness
