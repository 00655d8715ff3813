// The chunk-mode step of a four-response room: process_chunk's stages (direct or near part, FFT
// partitions taken in at block ends and spread over the chunks, late part) done once per input
// and once per output instead of once per convolver.
#include <algorithm>
#include <cassert>

#include "tessaline-core/stream/conv/kernels.hpp"
#include "tessaline-core/stream/conv/room_2x2.hpp"
#include "tessaline-core/stream/conv/room_2x2_partition.hpp"
#include "tessaline-core/util/silence.hpp"

namespace tessaline_core::stream::conv {
namespace {

// Never called with overlapping spans; saying so lets the compiler vectorise it.
void add_into(float* __restrict out, const float* __restrict x, std::size_t n) noexcept {
  for (std::size_t j = 0; j < n; ++j) out[j] += x[j];
}

}  // namespace

struct Room2x2Chunk {
  Convolver& c0;
  Convolver& c1;
  Convolver& c2;
  Convolver& c3;

  // The shared step meets each partition, slot and late block of one convolver with those of the
  // other three at the same index, so every level must have the same shape.
  static bool fits(const Convolver& a, const Convolver& b) noexcept {
    if (a.block_ != b.block_ || a.count_ != b.count_) return false;
    if ((a.late_ == nullptr) != (b.late_ == nullptr)) return false;
    if (a.late_ && a.late_->count_ != b.late_->count_) return false;
    if ((a.near_ == nullptr) != (b.near_ == nullptr)) return false;
    return !a.near_ || fits(*a.near_, *b.near_);
  }

  // Shapes that the shared step cannot serve: the four convolvers one by one, in pieces of at
  // most B so that a convolver's time buffer (2B) can hold another's output.
  void run_apart(std::span<const float> left, std::span<const float> right, std::span<float> out_left,
                 std::span<float> out_right) noexcept {
    const std::size_t b = c0.block_;
    float* scratch_l = c3.time_.data();
    float* scratch_r = c1.time_.data();
    for (std::size_t at = 0; at < left.size(); at += b) {
      const std::size_t n = std::min(b, left.size() - at);
      c0.process_chunk(left.subspan(at, n), out_left.subspan(at, n));
      c2.process_chunk(right.subspan(at, n), {scratch_l, n});
      add_into(out_left.data() + at, scratch_l, n);
      c1.process_chunk(left.subspan(at, n), out_right.subspan(at, n));
      c3.process_chunk(right.subspan(at, n), {scratch_r, n});
      add_into(out_right.data() + at, scratch_r, n);
    }
  }

  Room2x2Chunk near() noexcept { return {*c0.near_, *c1.near_, *c2.near_, *c3.near_}; }

  void run(std::span<const float> left, std::span<const float> right, std::span<float> out_left,
           std::span<float> out_right) noexcept {
    const std::size_t b = c0.block_;
    const std::size_t m = left.size();
    assert(right.size() == m && out_left.size() >= m && out_right.size() >= m);
    assert(c0.pos_ == c1.pos_ && c0.pos_ == c2.pos_ && c0.pos_ == c3.pos_);
    prime_near();
    const bool sound_l = util::any_sound(left);
    const bool sound_r = util::any_sound(right);
    if (idle(sound_l, sound_r)) {
      // As in process_chunk: history and collect hold only zeros and every slot is silent, so
      // only the positions move; the near parts still see every sample.
      if (c0.near_) near().run(left, right, out_left, out_right);
      std::fill_n(out_left.data(), m, 0.0f);
      std::fill_n(out_right.data(), m, 0.0f);
      for (Convolver* c : {&c0, &c2}) {
        if (m >= b) {
          c->collect_.clear();
        } else {
          const std::size_t first = std::min(m, b - c->pos_);
          std::fill_n(c->collect_.data() + c->pos_, first, 0.0f);
          std::fill_n(c->collect_.data(), m - first, 0.0f);
        }
      }
      for (Convolver* c : {&c0, &c1, &c2, &c3}) {
        c->history_at_ = (c->history_at_ + m) % b;
        c->pos_ = (c->pos_ + m) % b;
      }
    } else {
      for (std::size_t i = 0; i < m;) {
        const std::size_t pos = c0.pos_;
        const std::size_t n = std::min(m - i, b - pos);
        const float* in_l = left.data() + i;
        const float* in_r = right.data() + i;
        float* o_l = out_left.data() + i;
        float* o_r = out_right.data() + i;
        if (c0.near_) {
          near().run({in_l, n}, {in_r, n}, {o_l, n}, {o_r, n});
        } else {
          direct(in_l, in_r, o_l, o_r, n);
        }
        add_into(o_l, c0.tail_out_.data() + pos, n);
        add_into(o_r, c1.tail_out_.data() + pos, n);
        std::copy_n(in_l, n, c0.collect_.data() + pos);
        std::copy_n(in_r, n, c2.collect_.data() + pos);
        c0.keep_history(in_l, n);
        c1.keep_history(in_l, n);
        c2.keep_history(in_r, n);
        c3.keep_history(in_r, n);
        const std::size_t next = pos + n == b ? 0 : pos + n;
        for (Convolver* c : {&c0, &c1, &c2, &c3}) c->pos_ = next;
        i += n;
        if (next == 0) block_end();
      }
      if (c0.ring_on_ > 0 || c2.ring_on_ > 0) spread_to(spread() * c0.pos_ / b);
    }
    run_late(left, right, out_left, out_right, !sound_l && !sound_r);
  }

  bool idle(bool sound_l, bool sound_r) const noexcept {
    const std::size_t b = c0.block_;
    if (sound_l || sound_r || c0.ring_on_ > 0 || c2.ring_on_ > 0) return false;
    if (c0.zero_run_ < b || c2.zero_run_ < b || !c0.tail_out_zero_ || !c1.tail_out_zero_) return false;
    if (!c0.near_) return true;
    return c0.near_->quiet() && c1.near_->quiet() && c2.near_->quiet() && c3.near_->quiet();
  }

  // The near parts look back B samples only: after block calls they are rebuilt from the last B
  // inputs of each side, as process_chunk does for one convolver.
  void prime_near() noexcept {
    if (!c0.near_) return;
    if (!c0.near_stale_ && !c1.near_stale_ && !c2.near_stale_ && !c3.near_stale_) return;
    for (Convolver* c : {&c0, &c1, &c2, &c3}) {
      c->near_stale_ = false;
      c->near_->rest();
    }
    const std::size_t b = c0.block_;
    if (c0.zero_run_ >= b && c2.zero_run_ >= b) return;
    // A side whose history is all zero gives zeros from any start.
    near().run({c0.history_.data() + c0.history_at_, b}, {c2.history_.data() + c2.history_at_, b},
               c0.time_.span().first(b), c1.time_.span().first(b));
  }

  // The first B taps in the time domain: each side's B−1 older samples and the piece meet its
  // two heads.
  void direct(const float* in_l, const float* in_r, float* out_l, float* out_r, std::size_t n) noexcept {
    const std::size_t b = c0.block_;
    const bool on_l = c0.zero_run_ < b - 1 || util::any_sound({in_l, n});
    const bool on_r = c2.zero_run_ < b - 1 || util::any_sound({in_r, n});
    if (on_l) {
      std::copy_n(c0.history_.data() + c0.history_at_ + 1, b - 1, c0.stage_.data());
      std::copy_n(in_l, n, c0.stage_.data() + b - 1);
      correlate(c0.stage_.data(), c0.head_.data(), b, out_l, n);
      correlate(c0.stage_.data(), c1.head_.data(), b, out_r, n);
    } else {
      std::fill_n(out_l, n, 0.0f);
      std::fill_n(out_r, n, 0.0f);
    }
    if (!on_r) return;
    std::copy_n(c2.history_.data() + c2.history_at_ + 1, b - 1, c2.stage_.data());
    std::copy_n(in_r, n, c2.stage_.data() + b - 1);
    if (!on_l) {
      correlate(c2.stage_.data(), c2.head_.data(), b, out_l, n);
      correlate(c2.stage_.data(), c3.head_.data(), b, out_r, n);
      return;
    }
    // The right side's time buffers are free until its block end.
    float* scratch_l = c2.time_.data();
    float* scratch_r = c3.time_.data();
    correlate(c2.stage_.data(), c2.head_.data(), b, scratch_l, n);
    correlate(c2.stage_.data(), c3.head_.data(), b, scratch_r, n);
    add_into(out_l, scratch_l, n);
    add_into(out_r, scratch_r, n);
  }

  std::size_t spread() const noexcept { return c0.count_ > 2 ? c0.count_ - 2 : 0; }

  // Both accumulators += partition p's four responses times the slots sl (left) and sr (right),
  // skipping silent slots.
  void add(std::size_t p, std::size_t sl, std::size_t sr) noexcept {
    const bool l = c0.silent_[sl] == 0;
    const bool r = c2.silent_[sr] == 0;
    if (!l && !r) return;
    const std::span<float> acc_l = c0.spectrum(c0.acc_, 0);
    const std::span<float> acc_r = c1.spectrum(c1.acc_, 0);
    if (l && r) {
      mac_2x2(acc_l, acc_r, c0.spectrum(c0.parts_, p), c1.spectrum(c1.parts_, p), c2.spectrum(c2.parts_, p),
              c3.spectrum(c3.parts_, p), c0.spectrum(c0.line_, sl), c2.spectrum(c2.line_, sr));
    } else if (l) {
      mac_pair(acc_l, acc_r, c0.spectrum(c0.parts_, p), c1.spectrum(c1.parts_, p), c0.spectrum(c0.line_, sl));
    } else {
      mac_pair(acc_l, acc_r, c2.spectrum(c2.parts_, p), c3.spectrum(c3.parts_, p), c2.spectrum(c2.line_, sr));
    }
    c0.acc_used_ = true;
    c1.acc_used_ = true;
  }

  void spread_to(std::size_t target) noexcept {
    const std::size_t count = c0.count_;
    for (std::size_t d = c0.done_; d < target; ++d) {
      add(d + 2, (count + c0.slot_ - d - 1) % count, (count + c2.slot_ - d - 1) % count);
    }
    const std::size_t done = std::max(c0.done_, target);
    for (Convolver* c : {&c0, &c1, &c2, &c3}) c->done_ = done;
  }

  // One side's count of blocks still to compute, kept by its leader and copied to its follower.
  // False when the side does nothing this block.
  static bool step_ring(Convolver& lead, Convolver& follow, bool sound) noexcept {
    bool on = true;
    if (sound) {
      lead.ring_on_ = lead.count_ + 1;
    } else if (lead.ring_on_ > 0) {
      --lead.ring_on_;
    } else {
      on = false;
    }
    follow.ring_on_ = lead.ring_on_;
    return on;
  }

  void block_end() noexcept {
    const std::size_t count = c0.count_;
    if (c0.ring_on_ > 0 || c2.ring_on_ > 0) spread_to(spread());
    const bool sound_l = util::any_sound(c0.collect_.span());
    const bool sound_r = util::any_sound(c2.collect_.span());
    const bool on_l = step_ring(c0, c1, sound_l);
    const bool on_r = step_ring(c2, c3, sound_r);
    if (on_l || on_r) {
      if (on_l) c0.take_in(c0.collect_.data(), !sound_l);
      if (on_r) c2.take_in(c2.collect_.data(), !sound_r);
      if (count > 1) add(1, c0.slot_, c2.slot_);
      if (on_l) c1.slot_ = c0.slot_ = (c0.slot_ + 1) % count;
      if (on_r) c3.slot_ = c2.slot_ = (c2.slot_ + 1) % count;
    }
    if (c0.acc_used_ || c1.acc_used_) {
      c0.inverse_into(c0.tail_out_.data());
      c1.inverse_into(c1.tail_out_.data());
      c0.tail_out_zero_ = false;
      c1.tail_out_zero_ = false;
    } else {
      c0.clear_tail_out();
      c1.clear_tail_out();
    }
    // The right side's outputs and the followers' inputs are not used here; kept empty, they
    // cannot come back as old sound after a switch of step.
    for (Convolver* c : {&c2, &c3}) {
      c->clear_tail_out();
      c->clear_acc();
    }
    c1.drop_input();
    c3.drop_input();
    for (Convolver* c : {&c0, &c1, &c2, &c3}) c->done_ = 0;
  }

  void run_late(std::span<const float> left, std::span<const float> right, std::span<float> out_left,
                std::span<float> out_right, bool silent) noexcept {
    if (!c0.late_) return;
    Late& l0 = *c0.late_;
    Late& l1 = *c1.late_;
    Late& l2 = *c2.late_;
    Late& l3 = *c3.late_;
    const std::size_t m = left.size();
    if (silent && l0.quiet() && l1.quiet() && l2.quiet() && l3.quiet()) {
      for (Late* l : {&l0, &l1, &l2, &l3}) l->skip_quiet(m);
      return;
    }
    const std::size_t lb = l0.block_;
    for (std::size_t off = 0; off < m;) {
      const std::size_t p = l0.pos_;
      const std::size_t n = std::min(lb - p, m - off);
      std::copy_n(left.data() + off, n, l0.filling_.data() + p);
      std::copy_n(right.data() + off, n, l2.filling_.data() + p);
      l0.input_clear_ = false;
      l2.input_clear_ = false;
      if (l0.filling_silent_ && util::any_sound(left.subspan(off, n))) l0.filling_silent_ = false;
      if (l2.filling_silent_ && util::any_sound(right.subspan(off, n))) l2.filling_silent_ = false;
      if (!l0.playing_zero_) add_into(out_left.data() + off, l0.playing_.data() + p, n);
      if (!l1.playing_zero_) add_into(out_right.data() + off, l1.playing_.data() + p, n);
      for (Late* l : {&l0, &l1, &l2, &l3}) l->pos_ = p + n;
      off += n;
      if (p + n == lb) {
        late_steps(lb);
        for (Late* l : {&l0, &l1, &l2, &l3}) l->next_block();
        l1.drop_input();
        l3.drop_input();
        l2.drop_output();
        l3.drop_output();
      }
      late_steps(l0.pos_);
    }
  }

  // Late::steps for the four at once. Each input is taken in at its leader's take point and each
  // output given at its own part's give point, so that the four transforms of a late block fall
  // at four places, as they do for four separate late parts; the partitions are spread between
  // the later take and the earlier give.
  void late_steps(std::size_t position) noexcept {
    Late& l0 = *c0.late_;
    Late& l1 = *c1.late_;
    Late& l2 = *c2.late_;
    Late& l3 = *c3.late_;
    if (!l0.taken_ && position >= l0.take_at_) {
      l0.take();
      l1.taken_ = true;
    }
    if (!l2.taken_ && position >= l2.take_at_) {
      l2.take();
      l3.taken_ = true;
    }
    if (!l0.taken_ || !l2.taken_) return;
    const std::size_t count = l0.count_;
    const std::size_t from = std::max(l0.take_at_, l2.take_at_);
    const std::size_t to = std::min(l0.give_at_, l1.give_at_);
    std::size_t target = count;
    if (position < to && to > from) target = count * (position - from) / (to - from);
    const std::span<float> acc_l = l0.spectrum(l0.acc_, 0);
    const std::span<float> acc_r = l1.spectrum(l1.acc_, 0);
    for (std::size_t i = l0.done_; i < target; ++i) {
      const std::size_t sl = (count + l0.slot_ - i) % count;
      const std::size_t sr = (count + l2.slot_ - i) % count;
      if (Room2x2Partition::mac(acc_l, acc_r, l0, l1, l2, l3, i, sl, sr)) l0.acc_used_ = l1.acc_used_ = true;
    }
    const std::size_t done = std::max(l0.done_, target);
    for (Late* l : {&l0, &l1, &l2, &l3}) l->done_ = done;
    if (position >= l0.give_at_ && !l0.given_) {
      l0.give();
      l2.given_ = true;
    }
    if (position >= l1.give_at_ && !l1.given_) {
      l1.give();
      l3.given_ = true;
    }
  }
};

void process_room_2x2_chunk(Convolver& c0, Convolver& c1, Convolver& c2, Convolver& c3,
                            std::span<const float> in_left, std::span<const float> in_right,
                            std::span<float> out_left, std::span<float> out_right) noexcept {
  Room2x2Chunk room{c0, c1, c2, c3};
  if (!Room2x2Chunk::fits(c0, c1) || !Room2x2Chunk::fits(c0, c2) || !Room2x2Chunk::fits(c0, c3)) {
    room.run_apart(in_left, in_right, out_left, out_right);
    return;
  }
  room.run(in_left, in_right, out_left, out_right);
}

}  // namespace tessaline_core::stream::conv
