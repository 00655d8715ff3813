#pragma once
// Uniformly partitioned FFT convolution (overlap-save with a frequency-domain delay line) of one
// mono signal with one impulse response, at zero latency.
//
// Two ways to drive it, chosen per call:
// - process: exactly one block of B samples in, the B output samples of the same span out. Every
//   partition goes through the FFT.
// - process_chunk: any number of samples (normally at most B); every output sample depends on
//   the input up to the same sample. The FFT partitions start at the second block of taps and
//   their work is spread over the chunks of a block, so a block end costs one forward transform,
//   one partition and one inverse transform. The first B taps run in the time domain when B is
//   small; a larger B hands them to a near part, a chunk-mode convolver of its own with blocks of
//   B/16, so that a sample costs B/16 taps and that part's transforms instead of B taps. The
//   output does not depend on how the input is cut into calls.
// Both modes continue one stream; switching modes in the middle of a sounding signal is allowed
// but may glitch that signal (the two share the delay line, not the chunk-mode staging).
//
// Silence (samples equal to 0.0; NaN counts as sound) is skipped at three levels: an idle
// convolver does no transform, silent delay-line slots are skipped, and two silent blocks in a
// row are not transformed.
//
// Thread: one thread at a time (the owner's). Construction allocates and plans; process,
// process_chunk and rest allocate nothing and take no lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessaline-core/stream/conv/aligned_floats.hpp"
#include "tessaline-core/stream/conv/late.hpp"
#include "tessaline-core/stream/conv/plans.hpp"

namespace tessaline_core::stream::conv {

class Convolver {
 public:
  // block (B) must be at least 1. An empty response gives one all-zero partition (zero output).
  Convolver(std::span<const float> response, std::size_t block);

  // A long response (at least 24·B samples) is split: the first 16·B samples stay here, the
  // rest goes to a late part with blocks of 8·B; shorter responses give a plain convolver.
  // Only phase mod 4 matters; it staggers when the late work of a room's convolvers is done.
  static Convolver with_late(std::span<const float> response, std::size_t block, unsigned phase);

  Convolver(Convolver&&) noexcept = default;
  Convolver& operator=(Convolver&&) noexcept = default;

  // Block mode. Reads input[0, B) and writes (does not add) output[0, B); both hold at least B.
  // The silence test looks at the whole input span. Sound thread, no allocation.
  void process(std::span<const float> input, std::span<float> output) noexcept;

  // Chunk mode. Writes output[0, input.size()); output holds at least as many samples as input.
  // Chunks longer than B are accepted (their partition work is then done at the block ends
  // instead of being spread). Sound thread, no allocation.
  void process_chunk(std::span<const float> input, std::span<float> output) noexcept;

  // Back to silence without rebuilding: after it, silent input gives silent output at once.
  // Sound thread, no allocation.
  void rest() noexcept;

  // Nothing left to flush: silent input from now on gives silent output and does no transform.
  bool quiet() const noexcept;

  std::size_t block() const noexcept { return block_; }
  std::size_t partitions() const noexcept { return count_; }
  bool has_late() const noexcept { return late_ != nullptr; }
  const Late* late() const noexcept { return late_.get(); }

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
  // Transforms prev followed by the new block into slot `slot_` (unless both are silent).
  void take_in(const float* block, bool silent) noexcept;
  // acc += H[partition] · X[slot], unless the slot is silent.
  void add(std::size_t partition, std::size_t slot) noexcept;
  // Inverse-transforms acc and writes its second half, scaled by 1/(2B), to out; acc is left
  // cleared.
  void inverse_into(float* out) noexcept;
  void clear_acc() noexcept;
  void clear_tail_out() noexcept;
  void block_end() noexcept;
  void follow_block(std::span<const float> block, bool sound) noexcept;
  void drop_input() noexcept;
  void spread_to(std::size_t target) noexcept;
  void run_late(std::span<const float> input, std::span<float> output, bool silent) noexcept;
  void prime_near() noexcept;
  // Appends n input samples to history and updates zero_run_.
  void keep_history(const float* in, std::size_t n) noexcept;

  // A block of at least kNearSplit · kNearBlockMin samples (and a multiple of kNearSplit) gets a
  // near part with blocks of B / kNearSplit.
  static constexpr std::size_t kNearSplit = 16;
  static constexpr std::size_t kNearBlockMin = 32;

  std::size_t block_;
  std::size_t count_;                 // P
  std::size_t stride_;                // floats between stored spectra (whole cache lines)
  AlignedFloats parts_;               // P response spectra
  AlignedFloats line_;                // P input spectra, a ring
  AlignedFloats prev_;                // B: the previous block taken in
  AlignedFloats time_;                // 2B: transform input and inverse output
  AlignedFloats acc_;                 // B+1 bins
  AlignedFloats head_;                // B: the first B taps reversed
  AlignedFloats history_;             // 2B: last B inputs, each written twice
  AlignedFloats collect_;             // B: chunk mode's block being collected
  AlignedFloats stage_;               // 2B: the direct part's input, B−1 older samples first
  AlignedFloats tail_out_;            // B: chunk mode's FFT-partition output for the current block
  std::vector<std::uint8_t> silent_;  // per slot: holds a silent spectrum
  std::shared_ptr<const ForwardPlan> forward_;
  std::shared_ptr<const InversePlan> inverse_;
  std::size_t slot_ = 0;
  std::size_t ring_on_ = 0;  // blocks still to compute after the last block with sound
  std::size_t history_at_ = 0;
  std::size_t zero_run_;  // chunk mode: trailing silent samples, capped at B
  std::size_t pos_ = 0;   // chunk mode: position in the current block
  std::size_t done_ = 0;  // chunk mode: partitions 2.. already added for the next block
  std::unique_ptr<Late> late_;
  std::unique_ptr<Convolver> near_;  // chunk mode's first B taps, when B is large
  bool near_stale_ = false;          // block calls came since the near part last ran
  bool prev_silent_ = true;
  bool acc_used_ = false;
  bool tail_out_zero_ = true;
};

}  // namespace tessaline_core::stream::conv
