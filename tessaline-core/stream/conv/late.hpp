#pragma once
// The late part of a long response: the tail from sample 16·B on, convolved by a second uniformly
// partitioned overlap-save convolver with blocks of Lb = 8·B samples whose output is delayed by
// two late blocks (16·B samples), which is exactly where the tail starts. Owned by a Convolver and
// run inside its calls (sound thread, no allocation, no lock after construction).
//
// The work of one late block (one forward transform, Q partition products, one inverse
// transform) is spread over the samples between a take point and a give point; the phase given at
// construction shifts both, so that the late parts of one room do their work at different times.
// Whatever way the calls are cut, the block's remaining work is finished at the block boundary,
// so the output never depends on call lengths or phase.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessaline-core/stream/conv/aligned_floats.hpp"
#include "tessaline-core/stream/conv/plans.hpp"

namespace tessaline_core::stream::conv {

class Convolver;

class Late {
 public:
  // tail: the response from sample 16·B on; block: Lb = 8·B; only phase mod 4 matters.
  Late(std::span<const float> tail, std::size_t block, unsigned phase);

  // Feeds the input, adds the late output into output (at least as long as input) and does the
  // work that falls due.
  void run(std::span<const float> input, std::span<float> output) noexcept;
  // Quiet part and silent input of n samples: only the position moves.
  void skip_quiet(std::size_t n) noexcept;
  void steps(std::size_t position) noexcept;
  void take() noexcept;
  void give() noexcept;
  void next_block() noexcept;
  // Back to silence; position and slot keep their values.
  void reset() noexcept;
  // For a late part that the stereo room step runs as a follower: forget its input side (its
  // delay line and input blocks, which that step does not feed) or its output side (which that
  // step does not play), so that neither can come back as old sound after a return to chunk
  // mode. Cheap once done.
  void drop_input() noexcept;
  void drop_output() noexcept;

  // No sounding slot, silent input blocks, both output buffers zero, accumulator empty.
  bool quiet() const noexcept;
  std::size_t block() const noexcept { return block_; }
  std::size_t partitions() const noexcept { return count_; }
  std::size_t take_at() const noexcept { return take_at_; }
  std::size_t give_at() const noexcept { return give_at_; }
  std::size_t position() const noexcept { return pos_; }

 private:
  friend struct Room2x2;       // the stages of process_room_2x2
  friend struct Room2x2Chunk;  // the stages of process_room_2x2_chunk
  friend struct Room2x2Partition;  // one partition of both

  std::span<float> spectrum(AlignedFloats& a, std::size_t i) noexcept {
    return {a.data() + i * stride_, 2 * (block_ + 1)};
  }
  std::span<const float> spectrum(const AlignedFloats& a, std::size_t i) const noexcept {
    return {a.data() + i * stride_, 2 * (block_ + 1)};
  }
  void clear_acc() noexcept;

  std::size_t stride_;
  AlignedFloats parts_;
  AlignedFloats line_;
  std::vector<std::uint8_t> silent_;
  AlignedFloats older_;
  AlignedFloats newer_;
  AlignedFloats filling_;
  AlignedFloats playing_;
  AlignedFloats coming_;
  AlignedFloats time_;
  AlignedFloats acc_;
  std::shared_ptr<const ForwardPlan> forward_;
  std::shared_ptr<const InversePlan> inverse_;
  std::size_t block_;
  std::size_t count_;
  std::size_t sounding_ = 0;
  std::size_t slot_ = 0;
  std::size_t pos_ = 0;
  std::size_t take_at_;
  std::size_t give_at_;
  std::size_t done_ = 0;
  bool playing_zero_ = true;
  bool coming_zero_ = true;
  bool older_silent_ = true;
  bool newer_silent_ = true;
  bool filling_silent_ = true;
  bool taken_ = false;
  bool given_ = false;
  bool acc_used_ = false;
  bool input_clear_ = true;  // input blocks zero and every slot silent
};

}  // namespace tessaline_core::stream::conv
