#include "tessaline-core/stream/conv/room_2x2.hpp"

#include <algorithm>
#include <cassert>

#include "tessaline-core/stream/conv/kernels.hpp"
#include "tessaline-core/stream/conv/room_2x2_partition.hpp"
#include "tessaline-core/util/silence.hpp"

namespace tessaline_core::stream::conv {
namespace {

void add_into(std::span<float> out, const float* x, std::size_t n) noexcept {
  for (std::size_t j = 0; j < n; ++j) out[j] += x[j];
}

// The shared step needs each input's two responses to have the same shape (the input spectra of
// one delay line meet both). Responses of different lengths, or late parts on only some of the
// four, would otherwise index past a shorter response or drop a tail, so such rooms are run as
// four separate convolvers, which is the result the shared step stands for.
bool same_shape(const Convolver& a, const Convolver& b) noexcept {
  if (a.block() != b.block() || a.partitions() != b.partitions()) return false;
  if (a.has_late() != b.has_late()) return false;
  return !a.has_late() || a.late()->partitions() == b.late()->partitions();
}

}  // namespace

// The stages of process_room_2x2, with the convolvers' private parts in reach (a friend of
// Convolver and Late).
struct Room2x2 {
  Convolver& c0;
  Convolver& c1;
  Convolver& c2;
  Convolver& c3;

  // Shapes that the shared step cannot serve: the four convolvers one by one.
  void run_apart(std::span<const float> left, std::span<const float> right, std::span<float> out_left,
                 std::span<float> out_right) noexcept {
    const std::size_t b = c0.block_;
    // A convolver's time buffer is free scratch between its own calls.
    float* scratch_l = c3.time_.data();
    float* scratch_r = c1.time_.data();
    c0.process(left, out_left);
    c2.process(right, {scratch_l, b});
    add_into(out_left, scratch_l, b);
    c1.process(left, out_right);
    c3.process(right, {scratch_r, b});
    add_into(out_right, scratch_r, b);
  }

  // acc_l/acc_r += each response's partitions times its input's delay line, skipping silent
  // slots; where both inputs share a slot the four products go through one kernel. The head
  // (Convolver) and the late part (Late) lay out their spectra alike, so one body serves both.
  template <class Part>
  static bool accumulate(Part& a0, Part& a1, Part& a2, Part& a3, bool on_l, bool on_r, std::span<float> out_l,
                         std::span<float> out_r) noexcept {
    const std::size_t nl = a0.count_;
    const std::size_t nr = a2.count_;
    bool any = false;
    if (on_l && on_r && nl == nr) {
      for (std::size_t i = 0; i < nl; ++i) {
        const std::size_t sl = (nl + a0.slot_ - i) % nl;
        const std::size_t sr = (nr + a2.slot_ - i) % nr;
        if (Room2x2Partition::mac(out_l, out_r, a0, a1, a2, a3, i, sl, sr)) any = true;
      }
      return any;
    }
    if (on_l) {
      for (std::size_t i = 0; i < nl; ++i) {
        const std::size_t s = (nl + a0.slot_ - i) % nl;
        if (a0.silent_[s] != 0) continue;
        mac_pair(out_l, out_r, a0.spectrum(a0.parts_, i), a1.spectrum(a1.parts_, i), a0.spectrum(a0.line_, s));
        any = true;
      }
    }
    if (on_r) {
      for (std::size_t i = 0; i < nr; ++i) {
        const std::size_t s = (nr + a2.slot_ - i) % nr;
        if (a2.silent_[s] != 0) continue;
        mac_pair(out_l, out_r, a2.spectrum(a2.parts_, i), a3.spectrum(a3.parts_, i), a2.spectrum(a2.line_, s));
        any = true;
      }
    }
    return any;
  }

  // The head: two forward transforms, the shared products, two inverse transforms.
  void head(std::span<const float> left, std::span<const float> right, std::span<float> out_left,
            std::span<float> out_right) noexcept {
    const std::size_t b = c0.block_;
    const bool silent_l = !util::any_sound(left);
    const bool silent_r = !util::any_sound(right);
    const bool left_on = !silent_l || c0.ring_on_ > 0;
    const bool right_on = !silent_r || c2.ring_on_ > 0;
    const std::size_t pl = c0.count_;
    const std::size_t pr = c2.count_;

    if (!left_on && !right_on) {
      std::fill_n(out_left.data(), b, 0.0f);
      std::fill_n(out_right.data(), b, 0.0f);
    } else {
      // Only c0 and c2 transform input; c1 and c3 follow their block counts.
      if (left_on) {
        c0.ring_on_ = silent_l ? c0.ring_on_ - 1 : pl + 1;
        c1.ring_on_ = c0.ring_on_;
        c0.take_in(left.data(), silent_l);
      }
      if (right_on) {
        c2.ring_on_ = silent_r ? c2.ring_on_ - 1 : pr + 1;
        c3.ring_on_ = c2.ring_on_;
        c2.take_in(right.data(), silent_r);
      }
      c0.clear_acc();
      c1.clear_acc();
      const std::span<float> acc_l = c0.spectrum(c0.acc_, 0);
      const std::span<float> acc_r = c1.spectrum(c1.acc_, 0);
      const bool added = accumulate(c0, c1, c2, c3, left_on, right_on, acc_l, acc_r);
      if (added) {
        c0.acc_used_ = true;
        c1.acc_used_ = true;
        c0.inverse_into(out_left.data());
        c1.inverse_into(out_right.data());
      } else {
        std::fill_n(out_left.data(), b, 0.0f);
        std::fill_n(out_right.data(), b, 0.0f);
      }
      if (left_on) {
        c0.slot_ = (c0.slot_ + 1) % pl;
        c1.slot_ = c0.slot_;
      }
      if (right_on) {
        c2.slot_ = (c2.slot_ + 1) % pr;
        c3.slot_ = c2.slot_;
      }
    }
    c1.drop_input();
    c3.drop_input();
    c0.follow_block(left, !silent_l);
    c1.follow_block(left, !silent_l);
    c2.follow_block(right, !silent_r);
    c3.follow_block(right, !silent_r);
  }

  // The late parts: input gathered and the previous late block's output played out, span by span;
  // at each late block end the whole block's late work at once.
  void late(std::span<const float> left, std::span<const float> right, std::span<float> out_left,
            std::span<float> out_right) noexcept {
    const std::size_t b = c0.block_;
    Late& l0 = *c0.late_;
    Late& l1 = *c1.late_;
    Late& l2 = *c2.late_;
    Late& l3 = *c3.late_;
    const std::size_t lb = l0.block_;
    // Normally one span per call (B divides Lb); a position left unaligned by earlier chunk calls
    // splits the block at the late boundary.
    std::size_t off = 0;
    while (off < b) {
      const std::size_t p = l0.pos_;
      const std::size_t n = std::min(lb - p, b - off);
      std::copy_n(left.data() + off, n, l0.filling_.data() + p);
      std::copy_n(right.data() + off, n, l2.filling_.data() + p);
      if (l0.filling_silent_ && util::any_sound(left.subspan(off, n))) l0.filling_silent_ = false;
      if (l2.filling_silent_ && util::any_sound(right.subspan(off, n))) l2.filling_silent_ = false;
      if (!l0.playing_zero_) add_into(out_left.subspan(off), l0.playing_.data() + p, n);
      if (!l1.playing_zero_) add_into(out_right.subspan(off), l1.playing_.data() + p, n);
      for (Late* l : {&l0, &l1, &l2, &l3}) l->pos_ = p + n;
      off += n;
      if (p + n >= lb) late_block_end(l0, l1, l2, l3);
    }
  }

  static void late_block_end(Late& l0, Late& l1, Late& l2, Late& l3) noexcept {
    l0.take();
    l2.take();
    l0.clear_acc();
    l1.clear_acc();
    const std::span<float> lacc_l = l0.spectrum(l0.acc_, 0);
    const std::span<float> lacc_r = l1.spectrum(l1.acc_, 0);
    const bool added = accumulate(l0, l1, l2, l3, true, true, lacc_l, lacc_r);
    l0.acc_used_ = added;
    l1.acc_used_ = added;
    l0.give();
    l1.give();
    for (Late* l : {&l0, &l1, &l2, &l3}) l->next_block();
    l1.drop_input();
    l3.drop_input();
    l2.drop_output();
    l3.drop_output();
  }
};

void process_room_2x2(Convolver& c0, Convolver& c1, Convolver& c2, Convolver& c3,
                      std::span<const float> in_left, std::span<const float> in_right,
                      std::span<float> out_left, std::span<float> out_right) noexcept {
  const std::size_t b = c0.block();
  assert(in_left.size() >= b && in_right.size() >= b && out_left.size() >= b &&
         out_right.size() >= b);
  const std::span<const float> left = in_left.first(b);
  const std::span<const float> right = in_right.first(b);
  Room2x2 room{c0, c1, c2, c3};
  if (!same_shape(c0, c1) || !same_shape(c2, c3) || c2.block() != b ||
      c0.has_late() != c2.has_late()) {
    room.run_apart(left, right, out_left, out_right);
    return;
  }
  room.head(left, right, out_left, out_right);
  if (c0.has_late()) room.late(left, right, out_left, out_right);
}

}  // namespace tessaline_core::stream::conv
