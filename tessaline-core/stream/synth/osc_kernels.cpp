/*
 * Adds decaying phasors into float buffers and runs gain ramps, sending each call to the portable,
 * AVX2 or AVX-512 form that one process-wide path selects. The portable forms work in blocks of
 * eight: lanes_of spreads the f64 state over eight f32 lanes, each block reads its samples from
 * them, step_lanes moves them on by eight, and the remainder comes from the lanes as they then
 * stand. The next call's state is the f64 product z·step_n, not the lanes, so f32 rounding does
 * not carry over between calls. Powers must therefore match the call's step and sample count.
 */
#include "tessaline-core/stream/synth/osc_kernels.hpp"

#include <atomic>

namespace tessaline_core::stream::synth {

namespace {

// The function-local static is set up once, on first use and thread-safely, so even a call made
// during static initialisation finds a path that fits the processor.
std::atomic<KernelPath>& chosen_path() {
  static std::atomic<KernelPath> path{cpu_has_avx512() ? KernelPath::Avx512
                                      : cpu_has_avx2() ? KernelPath::Avx2
                                                       : KernelPath::Portable};
  return path;
}

// Also true for Avx512: kernels with no AVX-512 form of their own, such as add_osc and land_gains,
// then run their AVX2 form. Relaxed order is enough because the value publishes no other data.
bool wide() noexcept { return chosen_path().load(std::memory_order_relaxed) != KernelPath::Portable; }
bool widest() noexcept { return chosen_path().load(std::memory_order_relaxed) == KernelPath::Avx512; }

// One lane step in f32: lane *= step8.
inline void step_lanes(detail::Lanes& l, float sr, float si) noexcept {
  for (int k = 0; k < 8; ++k) {
    // The new real part waits in a local because the imaginary part still needs the old l.re[k].
    const float re = l.re[k] * sr - l.im[k] * si;
    const float im = l.re[k] * si + l.im[k] * sr;
    l.re[k] = re;
    l.im[k] = im;
  }
}

}  // namespace

// Three squarings give s^2, s^4 and s^8, the stride of one block of lanes; step_n carries the
// state over the whole call.
Powers powers_of(Complex s, std::uint64_t n) noexcept { return {square(square(square(s))), power(s, n)}; }

bool cpu_has_avx2() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool cpu_has_avx512() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    // AVX2 is required as well, since the Avx512 path still runs the AVX2 forms of some kernels.
    return cpu_has_avx2() && __builtin_cpu_supports("avx512f") != 0;
  }();
  return has;
}

KernelPath kernel_path() noexcept { return chosen_path().load(std::memory_order_relaxed); }

bool vector_kernels() noexcept { return wide(); }

bool set_kernel_path(KernelPath path) noexcept {
  // A refused path leaves the current one in force. Portable passes both tests, so it is accepted
  // on every processor.
  if (path == KernelPath::Avx2 && !cpu_has_avx2()) return false;
  if (path == KernelPath::Avx512 && !cpu_has_avx512()) return false;
  chosen_path().store(path, std::memory_order_relaxed);
  return true;
}

Complex add_osc(Complex z, Complex s, const Powers& p, std::span<float> buffer) noexcept {
  return wide() ? detail::add_osc_avx2(z, p, s, buffer) : detail::add_osc_portable(z, p, s, buffer);
}

Complex add_osc_stereo(Complex z, Complex s, const Powers& p, float w, float u, float v, std::span<float> b1,
                       std::span<float> b2) noexcept {
  return wide() ? detail::add_osc_stereo_avx2(z, p, s, w, u, v, b1, b2)
                : detail::add_osc_stereo_portable(z, p, s, w, u, v, b1, b2);
}

void add_osc_pair(PairMember& a, PairMember& b, bool stereo, std::span<float> b1, std::span<float> b2) noexcept {
  if (widest()) {
    detail::add_osc_pair_avx512(a, b, stereo, b1, b2);
  } else if (wide()) {
    detail::add_osc_pair_avx2(a, b, stereo, b1, b2);
  } else {
    detail::add_osc_pair_portable(a, b, stereo, b1, b2);
  }
}

void add_osc_two_pairs(PairMember& a, PairMember& b, PairMember& c, PairMember& d, bool stereo, std::span<float> b1,
                       std::span<float> b2) noexcept {
  if (widest()) {
    detail::add_osc_two_pairs_avx512(a, b, c, d, stereo, b1, b2);
    return;
  }
  if (wide()) {
    detail::add_osc_two_pairs_avx2(a, b, c, d, stereo, b1, b2);
    return;
  }
  // The order is part of the result: float sums depend on grouping, and each sample must get a and
  // b's share before c and d's.
  detail::add_osc_pair_portable(a, b, stereo, b1, b2);
  detail::add_osc_pair_portable(c, d, stereo, b1, b2);
}

void add_osc_two(PairMember& a, PairMember& b, std::span<float> buffer) noexcept {
  if (widest()) {
    detail::add_osc_two_avx512(a, b, buffer);
    return;
  }
  // Two single calls rather than add_osc_pair: the pair forms sum a and b before touching the
  // buffer, which can round differently from adding a and then b.
  a.z = add_osc(a.z, a.s, a.p, buffer);
  b.z = add_osc(b.z, b.s, b.p, buffer);
}

void add_osc_glides(GlideMember* members, std::size_t count, bool stereo, std::span<float> b1,
                    std::span<float> b2) noexcept {
  if (widest()) {
    detail::add_osc_glides_avx512(members, count, stereo, b1, b2);
    return;
  }
  if (wide()) {
    detail::add_osc_glides_avx2(members, count, stereo, b1, b2);
    return;
  }
  // One member runs over the whole buffer before the next, so each sample still receives the
  // shares in member order, as in the vector forms.
  for (std::size_t i = 0; i < count; ++i) {
    PairMember& m = members[i].m;
    m.z = detail::add_osc_gliding_portable(m.z, m.p, m.s, m.w, m.u, m.v, stereo, members[i].ramp, b1, b2);
  }
}

void land_gains(float* gains, const float* targets, float c, std::span<float> out, std::size_t m) noexcept {
  if (wide()) {
    detail::land_gains_avx2(gains, targets, c, out, m);
  } else {
    detail::land_gains_portable(gains, targets, c, out, m);
  }
}

namespace detail {

Lanes lanes_of(Complex z, Complex s) noexcept {
  Lanes l{};
  Complex zk = z;
  for (int k = 0; k < 8; ++k) {
    // Lane k holds z·s^k, so lane 0 is z itself. The running product stays in f64 and is narrowed
    // only when stored, so one lane's f32 rounding does not reach the next.
    if (k > 0) zk = mul(zk, s);
    l.re[k] = static_cast<float>(zk.re);
    l.im[k] = static_cast<float>(zk.im);
  }
  return l;
}

void pair_tail(const Lanes& sa, const Lanes& sb, const PairMember& a, const PairMember& b, bool stereo, float* o1,
               float* o2, std::size_t whole, std::size_t n) noexcept {
  // The lanes must already have been stepped to sample whole. With n = 20 and whole = 16, lanes 0
  // to 3 give samples 16 to 19.
  for (std::size_t k = 0; whole + k < n; ++k) {
    const std::size_t at = whole + k;
    if (stereo) {
      // The two shares are summed first and then added to the buffer, the grouping of the pair
      // kernels' main loops.
      o1[at] += a.w * sa.im[k] + b.w * sb.im[k];
      o2[at] += (a.u * sa.im[k] + a.v * sa.re[k]) + (b.u * sb.im[k] + b.v * sb.re[k]);
    } else {
      o1[at] += sa.im[k] + sb.im[k];
    }
  }
}

void glide_tail(const Lanes& sa, const Lanes& sb, const GlideMember& a, const GlideMember* b, bool stereo, float* o1,
                float* o2, std::size_t whole, std::size_t n) noexcept {
  for (std::size_t k = 0; whole + k < n; ++k) {
    const std::size_t at = whole + k;
    // Unlike pair_tail, each member is added to the buffer on its own. A null b ends the loop
    // after a, so *b is not read.
    for (int m = 0; m < (b != nullptr ? 2 : 1); ++m) {
      const Lanes& st = m == 0 ? sa : sb;
      const GlideMember& g = m == 0 ? a : *b;
      if (stereo) {
        // Adding 0.0f turns a -0 product into +0, as adding it to a cleared scratch would; without
        // it the sign of a zero could differ.
        o1[at] += g.ramp[at] * (0.0f + g.m.w * st.im[k]);
        o2[at] += (0.0f + (g.m.u * st.im[k] + g.m.v * st.re[k])) * g.ramp[at];
      } else {
        o1[at] += g.ramp[at] * (0.0f + st.im[k]);
      }
    }
  }
}

Complex add_osc_portable(Complex z, const Powers& p, Complex s, std::span<float> buffer) noexcept {
  const std::size_t n = buffer.size();
  if (n == 0) return z;
  Lanes l = lanes_of(z, s);
  const float sr = static_cast<float>(p.step8.re), si = static_cast<float>(p.step8.im);
  // Rounds down to a multiple of eight: n = 20 gives two blocks, while n = 5 gives none and the
  // tail reads the starting lanes.
  const std::size_t whole = n / 8 * 8;
  for (std::size_t j = 0; j < whole; j += 8) {
    for (std::size_t k = 0; k < 8; ++k) buffer[j + k] += l.im[k];
    step_lanes(l, sr, si);
  }
  for (std::size_t k = 0; whole + k < n; ++k) buffer[whole + k] += l.im[k];
  return mul(z, p.step_n);
}

Complex add_osc_stereo_portable(Complex z, const Powers& p, Complex s, float w, float u, float v,
                                std::span<float> b1, std::span<float> b2) noexcept {
  const std::size_t n = std::min(b1.size(), b2.size());
  // The state moves by step_n even when nothing is written: the count the powers were made for
  // decides the advance, not the buffer lengths.
  if (n == 0) return mul(z, p.step_n);
  Lanes l = lanes_of(z, s);
  const float sr = static_cast<float>(p.step8.re), si = static_cast<float>(p.step8.im);
  const std::size_t whole = n / 8 * 8;
  for (std::size_t j = 0; j < whole; j += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      b1[j + k] += w * l.im[k];
      b2[j + k] += u * l.im[k] + v * l.re[k];
    }
    step_lanes(l, sr, si);
  }
  for (std::size_t k = 0; whole + k < n; ++k) {
    b1[whole + k] += w * l.im[k];
    b2[whole + k] += u * l.im[k] + v * l.re[k];
  }
  return mul(z, p.step_n);
}

void add_osc_pair_portable(PairMember& a, PairMember& b, bool stereo, std::span<float> b1,
                           std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  if (n > 0) {
    Lanes la = lanes_of(a.z, a.s), lb = lanes_of(b.z, b.s);
    const float ar = static_cast<float>(a.p.step8.re), ai = static_cast<float>(a.p.step8.im);
    const float br = static_cast<float>(b.p.step8.re), bi = static_cast<float>(b.p.step8.im);
    const std::size_t whole = n / 8 * 8;
    // Takes the buffer position and the lane apart, so the block loop and the tail share the same
    // arithmetic. b2 is touched only in stereo.
    auto sample = [&](std::size_t at, std::size_t k) {
      if (stereo) {
        b1[at] += a.w * la.im[k] + b.w * lb.im[k];
        b2[at] += (a.u * la.im[k] + a.v * la.re[k]) + (b.u * lb.im[k] + b.v * lb.re[k]);
      } else {
        b1[at] += la.im[k] + lb.im[k];
      }
    };
    for (std::size_t j = 0; j < whole; j += 8) {
      for (std::size_t k = 0; k < 8; ++k) sample(j + k, k);
      step_lanes(la, ar, ai);
      step_lanes(lb, br, bi);
    }
    for (std::size_t k = 0; whole + k < n; ++k) sample(whole + k, k);
  }
  a.z = mul(a.z, a.p.step_n);
  b.z = mul(b.z, b.p.step_n);
}

Complex add_osc_gliding_portable(Complex z, const Powers& p, Complex s, float w, float u, float v, bool stereo,
                                 const float* ramp, std::span<float> b1, std::span<float> b2) noexcept {
  const std::size_t n = b1.size();
  if (n == 0) return mul(z, p.step_n);
  Lanes l = lanes_of(z, s);
  const float sr = static_cast<float>(p.step8.re), si = static_cast<float>(p.step8.im);
  // The 0 + x keeps the scratch's sign of zero.
  auto sample = [&](std::size_t at, std::size_t k) {
    if (stereo) {
      b1[at] += ramp[at] * (0.0f + w * l.im[k]);
      b2[at] += (0.0f + (u * l.im[k] + v * l.re[k])) * ramp[at];
    } else {
      b1[at] += ramp[at] * (0.0f + l.im[k]);
    }
  };
  const std::size_t whole = n / 8 * 8;
  for (std::size_t j = 0; j < whole; j += 8) {
    for (std::size_t k = 0; k < 8; ++k) sample(j + k, k);
    step_lanes(l, sr, si);
  }
  for (std::size_t k = 0; whole + k < n; ++k) sample(whole + k, k);
  return mul(z, p.step_n);
}

void land_gains_portable(float* gains, const float* targets, float c, std::span<float> out, std::size_t m) noexcept {
  // A run length of zero would divide by zero on the next line.
  if (m == 0) return;
  const std::size_t ramps = out.size() / m;
  for (std::size_t j = 0; j < ramps && j < 8; ++j) {
    float g = gains[j];
    for (std::size_t k = 0; k < m; ++k) {
      // Each value builds on the one before: with c = 0.25, g = 0 and a target of 1, the ramp
      // starts 0.25, 0.4375. The last value goes back to gains, so the next call carries on from
      // there.
      g = g + c * (targets[j] - g);
      out[j * m + k] = g;
    }
    gains[j] = g;
  }
}

}  // namespace detail

}  // namespace tessaline_core::stream::synth
