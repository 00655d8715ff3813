/*
 * Convolves a signal with a response tail in blocks and adds the result two blocks late. Input
 * collects in filling_ while playing_ is mixed into the output; meanwhile older_ and newer_ are
 * transformed into the ring line_, multiplied into acc_ and inverse-transformed into coming_. At a
 * block end, run has steps finish what remains before next_block rotates the buffers, since
 * coming_ is played right after. Silence flags kept beside the buffers let transforms and products
 * be skipped.
 */
#include "tessaline-core/stream/conv/late.hpp"

#include <algorithm>
#include <utility>

#include "tessaline-core/stream/conv/kernels.hpp"
#include "tessaline-core/stream/conv/partitioned.hpp"
#include "tessaline-core/util/silence.hpp"

namespace tessaline_core::stream::conv {
Late::Late(std::span<const float> tail, std::size_t block, unsigned phase)
    : stride_(spectrum_stride(block + 1)),
      older_(block),
      newer_(block),
      filling_(block),
      playing_(block),
      coming_(block),
      time_(2 * block),
      acc_(stride_),
      block_(block) {
  const std::size_t lb = block;
  // Rounds up: 2500 tail samples in blocks of 1024 give 3 partitions. An empty tail still gets
  // one, because count_ is the ring's modulus.
  count_ = std::max<std::size_t>(1, (tail.size() + lb - 1) / lb);
  parts_ = AlignedFloats(count_ * stride_);
  line_ = AlignedFloats(count_ * stride_);
  silent_.assign(count_, 1);

  Plans p = plans(2 * block);
  forward_ = std::move(p.forward);
  inverse_ = std::move(p.inverse);
  transform_partitions(tail, lb, count_, stride_, *forward_, time_, parts_);

  const std::size_t k = phase % 4;
  // With block 1024, phase 0 works from 32 to 800 and phase 3 from 224 to 992: the window moves
  // but stays 768 samples long.
  take_at_ = block / 32 + k * (block / 16);
  give_at_ = block - block / 32 - (3 - k) * (block / 16);
}

void Late::run(std::span<const float> input, std::span<float> output) noexcept {
  std::size_t off = 0;
  while (off < input.size()) {
    const std::size_t n = std::min<std::size_t>(block_ - pos_, input.size() - off);
    std::copy_n(input.data() + off, n, filling_.data() + pos_);
    input_clear_ = false;
    if (filling_silent_ && util::any_sound(input.subspan(off, n))) filling_silent_ = false;
    if (!playing_zero_) {
      const float* play = playing_.data() + pos_;
      float* out = output.data() + off;
      for (std::size_t i = 0; i < n; ++i) out[i] += play[i];
    }
    pos_ += n;
    off += n;
    if (pos_ == block_) {
      steps(block_);
      next_block();
    }
    steps(pos_);
  }
}

void Late::skip_quiet(std::size_t n) noexcept {
  while (n > 0) {
    const std::size_t span = std::min<std::size_t>(block_ - pos_, n);
    // The zeros are needed: filling_ is a recycled buffer that may hold old sound, and sound later
    // in this block would get the whole block transformed.
    std::fill_n(filling_.data() + pos_, span, 0.0f);
    pos_ += span;
    n -= span;
    if (pos_ == block_) next_block();
  }
}

void Late::steps(std::size_t position) noexcept {
  if (!taken_ && position >= take_at_) take();
  if (!taken_) return;
  std::size_t target = count_;
  if (position < give_at_ && give_at_ > take_at_) {
    // Progress is proportional: with 6 partitions, take 32 and give 800, position 416 asks for 6 ·
    // 384 / 768 = 3 partitions.
    target = count_ * (position - take_at_) / (give_at_ - take_at_);
  }
  for (std::size_t i = done_; i < target; ++i) {
    // Partition i meets the input i blocks back; adding count_ first keeps the unsigned value from
    // wrapping. With 6 slots and slot_ 0, partition 1 reads slot 5.
    const std::size_t s = (count_ + slot_ - i) % count_;
    if (silent_[s] == 0) {
      mac(acc_.span(), spectrum(parts_, i), spectrum(line_, s));
      acc_used_ = true;
    }
    done_ = i + 1;
  }
  if (position >= give_at_ && !given_) give();
}

void Late::take() noexcept {
  if (older_silent_ && newer_silent_) {
    // The old spectrum stays in line_ and the flag makes steps skip it. sounding_ counts the slots
    // whose flag is 0, so it changes only when a flag does.
    if (silent_[slot_] == 0) {
      silent_[slot_] = 1;
      --sounding_;
    }
  } else {
    std::copy_n(older_.data(), block_, time_.data());
    std::copy_n(newer_.data(), block_, time_.data() + block_);
    forward_->run(time_.data(), spectrum(line_, slot_).data());
    if (silent_[slot_] != 0) {
      silent_[slot_] = 0;
      ++sounding_;
    }
  }
  taken_ = true;
}

void Late::give() noexcept {
  if (acc_used_) {
    inverse_second_half(*inverse_, acc_.data(), time_, block_, coming_.data());
    coming_zero_ = false;
    clear_acc();
  } else if (!coming_zero_) {
    // coming_ holds what was played in the block before, so with nothing new it must be cleared or
    // it would sound again.
    coming_.clear();
    coming_zero_ = true;
  }
  given_ = true;
}

void Late::next_block() noexcept {
  // Exchanged, not copied: older <- newer <- filling <- old older.
  std::swap(older_, newer_);
  std::swap(newer_, filling_);
  older_silent_ = newer_silent_;
  newer_silent_ = filling_silent_;
  filling_silent_ = true;
  std::swap(playing_, coming_);
  std::swap(playing_zero_, coming_zero_);
  slot_ = (slot_ + 1) % count_;
  taken_ = false;
  given_ = false;
  done_ = 0;
  pos_ = 0;
}

// acc is all zero whenever acc_used_ is false.
void Late::clear_acc() noexcept {
  if (!acc_used_) return;
  acc_.clear();
  acc_used_ = false;
}

void Late::drop_input() noexcept {
  // run resets this flag even for silent input, so the fills are done at most once after a run.
  if (input_clear_) return;
  std::fill(silent_.begin(), silent_.end(), std::uint8_t{1});
  sounding_ = 0;
  older_.clear();
  newer_.clear();
  filling_.clear();
  older_silent_ = newer_silent_ = filling_silent_ = true;
  input_clear_ = true;
}

void Late::drop_output() noexcept {
  if (!playing_zero_) {
    playing_.clear();
    playing_zero_ = true;
  }
  if (!coming_zero_) {
    coming_.clear();
    coming_zero_ = true;
  }
  clear_acc();
}

// taken_, given_ and done_ are left alone too, so a reset in the middle of a block does not repeat
// stages already done.
void Late::reset() noexcept {
  std::fill(silent_.begin(), silent_.end(), std::uint8_t{1});
  sounding_ = 0;
  older_.clear();
  newer_.clear();
  filling_.clear();
  playing_.clear();
  coming_.clear();
  clear_acc();
  input_clear_ = true;
  filling_silent_ = playing_zero_ = coming_zero_ = older_silent_ = newer_silent_ = true;
}

bool Late::quiet() const noexcept {
  return sounding_ == 0 && older_silent_ && newer_silent_ && filling_silent_ && playing_zero_ &&
         coming_zero_ && !acc_used_;
}

}  // namespace tessaline_core::stream::conv
