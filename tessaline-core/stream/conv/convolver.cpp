#include "tessaline-core/stream/conv/convolver.hpp"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "tessaline-core/stream/conv/kernels.hpp"
#include "tessaline-core/stream/conv/partitioned.hpp"
#include "tessaline-core/util/silence.hpp"

namespace tessaline_core::stream::conv {

Convolver::Convolver(std::span<const float> response, std::size_t block)
    : block_(block),
      count_(block == 0 ? 1 : std::max<std::size_t>(1, (response.size() + block - 1) / block)),
      stride_(spectrum_stride(block + 1)),
      parts_(count_ * stride_),
      line_(count_ * stride_),
      prev_(block),
      time_(2 * block),
      acc_(stride_),
      head_(block),
      history_(2 * block),
      collect_(block),
      stage_(2 * block),
      tail_out_(block),
      silent_(count_, 1),
      zero_run_(block) {
  if (block == 0) throw std::invalid_argument("convolver block of 0 samples");
  Plans p = plans(2 * block);
  forward_ = std::move(p.forward);
  inverse_ = std::move(p.inverse);
  transform_partitions(response, block, count_, stride_, *forward_, time_, parts_);
  const std::size_t taps = std::min(response.size(), block);
  for (std::size_t j = 0; j < taps; ++j) head_[block - 1 - j] = response[j];
  const std::size_t near_block = block / kNearSplit;
  if (near_block >= kNearBlockMin && block % kNearSplit == 0) {
    near_ = std::make_unique<Convolver>(response.first(taps), near_block);
  }
}

Convolver Convolver::with_late(std::span<const float> response, std::size_t block, unsigned phase) {
  if (block == 0 || response.size() < 24 * block) return Convolver(response, block);
  Convolver c(response.first(16 * block), block);
  c.late_ = std::make_unique<Late>(response.subspan(16 * block), 8 * block, phase);
  return c;
}

void Convolver::take_in(const float* block, bool silent) noexcept {
  if (silent && prev_silent_) {
    // Both halves of the transform input would be zero.
    silent_[slot_] = 1;
    return;
  }
  prev_silent_ = silent;
  std::copy_n(prev_.data(), block_, time_.data());
  std::copy_n(block, block_, time_.data() + block_);
  std::copy_n(block, block_, prev_.data());
  forward_->run(time_.data(), spectrum(line_, slot_).data());
  silent_[slot_] = 0;
}

void Convolver::add(std::size_t partition, std::size_t slot) noexcept {
  if (silent_[slot] != 0) return;
  mac(spectrum(acc_, 0), spectrum(parts_, partition), spectrum(line_, slot));
  acc_used_ = true;
}

void Convolver::inverse_into(float* out) noexcept {
  inverse_second_half(*inverse_, acc_.data(), time_, block_, out);
  acc_.clear();
  acc_used_ = false;
}

// acc is all zero whenever acc_used_ is false, so clearing an unused one costs nothing.
void Convolver::clear_acc() noexcept {
  if (!acc_used_) return;
  acc_.clear();
  acc_used_ = false;
}

// tail_out is all zero whenever tail_out_zero_ is set.
void Convolver::clear_tail_out() noexcept {
  if (tail_out_zero_) return;
  tail_out_.clear();
  tail_out_zero_ = true;
}

void Convolver::process(std::span<const float> input, std::span<float> output) noexcept {
  const std::size_t b = block_;
  assert(input.size() >= b && output.size() >= b);
  const bool sound = util::any_sound(input);
  bool computed = true;
  if (sound) {
    ring_on_ = count_ + 1;
  } else if (ring_on_ > 0) {
    --ring_on_;
  } else {
    computed = false;
    std::fill_n(output.data(), b, 0.0f);
  }
  if (computed) {
    take_in(input.data(), !sound);
    clear_acc();
    for (std::size_t i = 0; i < count_; ++i) add(i, (count_ + slot_ - i) % count_);
    slot_ = (slot_ + 1) % count_;
    if (acc_used_) {
      inverse_into(output.data());
    } else {
      std::fill_n(output.data(), b, 0.0f);
    }
  }

  follow_block(input.first(b), sound);
  run_late(input.first(b), output.first(b), !sound);
}

// Keeps chunk mode's staging in step with a block taken in block mode, so that chunk calls after
// block calls continue from a block boundary with the right direct part, and quiet() holds in
// block mode too. The FFT partitions of chunk mode's first block after a switch are not
// recomputed (that block misses the contribution of taps B and beyond).
void Convolver::follow_block(std::span<const float> block, bool sound) noexcept {
  const std::size_t b = block_;
  pos_ = 0;
  done_ = 0;
  clear_acc();
  clear_tail_out();
  if (near_) near_stale_ = true;
  if (!sound && zero_run_ >= b) return;  // history already holds only zeros
  std::copy_n(block.data(), b, history_.data());
  std::copy_n(block.data(), b, history_.data() + b);
  history_at_ = 0;
  std::size_t zeros = 0;
  while (zeros < b && block[b - 1 - zeros] == 0.0f) ++zeros;
  zero_run_ = zeros;
}

// For a convolver that the stereo room step runs as a follower (it never takes in input there):
// its delay line would otherwise keep old spectra marked as sounding, which a return to chunk
// mode would bring back.
void Convolver::drop_input() noexcept {
  std::fill(silent_.begin(), silent_.end(), std::uint8_t{1});
  if (!prev_silent_) {
    prev_.clear();
    prev_silent_ = true;
  }
}

void Convolver::spread_to(std::size_t target) noexcept {
  while (done_ < target) {
    add(done_ + 2, (count_ + slot_ - done_ - 1) % count_);
    ++done_;
  }
}

void Convolver::block_end() noexcept {
  const std::size_t spread = count_ > 2 ? count_ - 2 : 0;
  if (ring_on_ > 0) spread_to(spread);
  const bool sound = util::any_sound(collect_.span());
  if (sound) {
    ring_on_ = count_ + 1;
  } else if (ring_on_ > 0) {
    --ring_on_;
  } else {
    clear_tail_out();
    clear_acc();
    done_ = 0;
    return;
  }
  take_in(collect_.data(), !sound);
  if (count_ > 1) add(1, slot_);
  slot_ = (slot_ + 1) % count_;
  if (acc_used_) {
    inverse_into(tail_out_.data());
    tail_out_zero_ = false;
  } else {
    clear_tail_out();
  }
  clear_acc();
  done_ = 0;
}

// The near part looks back B samples only, so after block calls it is rebuilt from the last B
// inputs, which follow_block left in history (or it is only rested when they are all zero).
void Convolver::prime_near() noexcept {
  near_stale_ = false;
  near_->rest();
  if (zero_run_ >= block_) return;
  near_->process_chunk({history_.data() + history_at_, block_}, time_.span().first(block_));
}

// n is at most B.
void Convolver::keep_history(const float* in, std::size_t n) noexcept {
  const std::size_t b = block_;
  const std::size_t first = std::min(n, b - history_at_);
  float* hist = history_.data();
  std::copy_n(in, first, hist + history_at_);
  std::copy_n(in, first, hist + history_at_ + b);
  std::copy_n(in + first, n - first, hist);
  std::copy_n(in + first, n - first, hist + b);
  history_at_ = (history_at_ + n) % b;
  std::size_t zeros = 0;
  while (zeros < n && in[n - 1 - zeros] == 0.0f) ++zeros;
  zero_run_ = zeros == n ? std::min(zero_run_ + n, b) : zeros;
}

void Convolver::process_chunk(std::span<const float> input, std::span<float> output) noexcept {
  const std::size_t b = block_;
  const std::size_t m = input.size();
  assert(output.size() >= m);
  if (near_stale_) prime_near();
  const bool sound = util::any_sound(input);
  if (!sound && ring_on_ == 0 && zero_run_ >= b && tail_out_zero_ && (!near_ || near_->quiet())) {
    // Idle: history holds only zeros, so moving its write index changes nothing; the slot does
    // not advance because every slot is silent. The near part still sees every sample, so its
    // blocks fall at the same places however the calls are cut.
    if (near_) near_->process_chunk(input, output);
    std::fill_n(output.data(), m, 0.0f);
    if (m >= b) {
      collect_.clear();
    } else {
      const std::size_t first = std::min(m, b - pos_);
      std::fill_n(collect_.data() + pos_, first, 0.0f);
      std::fill_n(collect_.data(), m - first, 0.0f);
    }
    history_at_ = (history_at_ + m) % b;
    pos_ = (pos_ + m) % b;
  } else {
    // Pieces that end at the latest at a block end, where the FFT partitions take the block in.
    for (std::size_t i = 0; i < m;) {
      const std::size_t n = std::min(m - i, b - pos_);
      const float* in = input.data() + i;
      float* out = output.data() + i;
      if (near_) {
        near_->process_chunk({in, n}, {out, n});
      } else {
        // The B−1 samples before the piece, then the piece: the oldest meets tap B−1, each
        // newest sample tap 0.
        const bool silent = zero_run_ >= b - 1 && !util::any_sound({in, n});
        if (!silent) {
          std::copy_n(history_.data() + history_at_ + 1, b - 1, stage_.data());
          std::copy_n(in, n, stage_.data() + b - 1);
          correlate(stage_.data(), head_.data(), b, out, n);
        } else {
          std::fill_n(out, n, 0.0f);
        }
      }
      const float* tail = tail_out_.data() + pos_;
      for (std::size_t k = 0; k < n; ++k) out[k] += tail[k];
      std::copy_n(in, n, collect_.data() + pos_);
      keep_history(in, n);
      pos_ += n;
      i += n;
      if (pos_ == b) {
        pos_ = 0;
        block_end();
      }
    }
    if (ring_on_ > 0) {
      const std::size_t spread = count_ > 2 ? count_ - 2 : 0;
      spread_to(spread * pos_ / b);
    }
  }
  run_late(input, output.first(m), !sound);
}

void Convolver::run_late(std::span<const float> input, std::span<float> output,
                         bool silent) noexcept {
  if (!late_) return;
  if (silent && late_->quiet()) {
    late_->skip_quiet(input.size());
  } else {
    late_->run(input, output);
  }
}

void Convolver::rest() noexcept {
  std::fill(silent_.begin(), silent_.end(), std::uint8_t{1});
  prev_silent_ = true;
  prev_.clear();
  history_.clear();
  collect_.clear();
  tail_out_.clear();
  acc_.clear();
  ring_on_ = 0;
  zero_run_ = block_;
  tail_out_zero_ = true;
  acc_used_ = false;
  if (late_) late_->reset();
  if (near_) near_->rest();
  near_stale_ = false;
}

bool Convolver::quiet() const noexcept {
  return ring_on_ == 0 && zero_run_ >= block_ && tail_out_zero_ && (!late_ || late_->quiet()) &&
         (!near_ || near_->quiet());
}

}  // namespace tessaline_core::stream::conv
