/*
 * Advances the state of a sounding note: its filtered strike noise, its decaying phasors and the
 * gain and pitch glides of its partial groups. The renderer takes a partial's step from base_step,
 * multiplies in the group step that group_targets prepared, and hands the kernels the powers of
 * the product. group_targets in turn measures the energies of the states those kernels advanced.
 * The caches live in each Osc and refill when their inputs change.
 */
#include "tessaline-core/stream/synth/voice.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

namespace {

// Compares bits, not values, so the NaN that a fresh cache holds simply differs from the first
// real step.
bool same_bits(Complex a, Complex b) noexcept {
  return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
         std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
}

}  // namespace

// Runs white noise through a two-pole filter with no b1 term, then applies a linear rise and an
// exponential decay. Generator and filter state carry over between calls, so ages must follow on
// without gaps or repeats. Past len it adds nothing.
void Noise::add(std::span<float> buffer, std::uint64_t age, double sample_rate) noexcept {
  const std::uint64_t left = len > age ? len - age : 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
  util::SplitMix64 r(rng);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(age + i);
    const double x = static_cast<double>(r.next() >> 11) * 0x1p-53 * 2.0 - 1.0;
    const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    buffer[i] += static_cast<float>(std::exp(-(t / sample_rate) / tau) * std::fmin(t / rise, 1.0) * gain * y);
  }
  rng = r.state();
}

// A new length alone, such as 512 then 64, recomputes only step_n. A new step refills both powers.
Powers Osc::powers(Complex s, std::uint64_t n) noexcept {
  bool refilled = false;
  if (!same_bits(s, pow_base)) {
    step8 = square(square(square(s)));
    pow_base = s;
    refilled = true;
  }
  if (refilled || pow_n != n) {
    step_n = power(s, n);
    pow_n = n;
  }
  return {step8, step_n};
}

Complex Osc::base_step(double d) noexcept {
  if (d <= 0.0) return step_free;
  if (d >= 1.0) return step_damped;
  if (std::bit_cast<std::uint64_t>(damp_key) != std::bit_cast<std::uint64_t>(d)) {
    step_damp = scale(step_free, std::exp(d * damp_exp));
    damp_key = d;
  }
  return step_damp;
}

OutClass out_class(const Osc& o) noexcept {
  if (o.weight_right == 0.0f && o.weight_quad == 0.0f) return OutClass::Left;
  if (o.weight_left == 0.0f && o.weight_quad == 0.0f) return OutClass::Right;
  return OutClass::Both;
}

void run_osc(Osc& o, Complex s, bool stereo, std::span<float> a, std::span<float> b, std::span<float> c,
             std::span<float> d) noexcept {
  const Powers p = o.powers(s, a.size());
  if (!stereo) {
    o.z = add_osc(o.z, s, p, a);
    return;
  }
  switch (out_class(o)) {
    case OutClass::Left: o.z = add_osc(o.z, s, p, c.first(a.size())); break;
    case OutClass::Right: o.z = add_osc(o.z, s, p, d.first(a.size())); break;
    case OutClass::Both: o.z = add_osc_stereo(o.z, s, p, o.weight_left, o.weight_right, o.weight_quad, a, b); break;
  }
}

PairMember trim_copy(Osc& o, Complex s, bool stereo, std::size_t n) noexcept {
  const Powers p = o.powers(s, n);
  float g = 1.0f, f = 0.0f;
  if (stereo) {
    if (out_class(o) != OutClass::Both) {
      g = 0.70710677f;
    } else {
      g = (o.weight_right + o.weight_left) * 0.5f;
      f = o.weight_quad * 0.5f;
    }
  }
  const Complex c{static_cast<double>(o.trim_gain * g), static_cast<double>(o.trim_gain * f)};
  return {mul(c, o.z), s, p};
}

void group_targets(Voice& v, std::uint64_t span, double t_end, double sample_rate) noexcept {
  std::array<double, kGroups> energy{};
  for (const Osc& o : v.oscs) {
    if (o.group == kNoGroup) continue;
    if (o.group >= kGroups) std::abort();  // index out of range: the model makes groups below 20
    energy[o.group] += norm(o.z);
  }
  // The states include the group gain, so it is divided out: energy 0.25 at gain 0.5 counts as 1.
  for (std::size_t g = 0; g < kGroups; ++g) energy[g] /= v.group_gain[g] * v.group_gain[g];

  std::array<double, kGroups> gains;
  std::array<double, kGroups> cents{};
  gains.fill(1.0);
  if (v.interaction) v.interaction->at(t_end, energy, gains, cents);

  if (v.wobble == 1) {
    double total = 0.0;
    for (double e : energy) total += e;
    if (v.energy_ref == 0.0) v.energy_ref = std::fmax(total, 1e-30);
    // The fourth root of the energy ratio: at a sixteenth of the reference energy, the fast motion
    // has half its depth.
    const double level = std::pow(std::fmin(1.0, std::fmax(0.0, total / v.energy_ref)), 0.25);
    util::SplitMix64 r(v.motion_rng);
    const double ks = v.motion_keep[0], kf = v.motion_keep[1];
    // Silent groups draw numbers too, so the random sequence does not depend on which partials are
    // left.
    for (std::size_t g = 0; g < kGroups; ++g) {
      const double n1 = r.gauss(), n2 = r.gauss(), n3 = r.gauss(), n4 = r.gauss();
      GroupState& s = v.group_state[g];
      s.raw_gain = ks * s.raw_gain + (1.0 - ks) * n1;
      s.raw_cents = ks * s.raw_cents + (1.0 - ks) * n2;
      s.slow_gain = ks * s.slow_gain + (1.0 - ks) * s.raw_gain;
      s.slow_cents = ks * s.slow_cents + (1.0 - ks) * s.raw_cents;
      s.fast_gain = kf * s.fast_gain + (1.0 - kf) * n3;
      s.fast_cents = kf * s.fast_cents + (1.0 - kf) * n4;
      // The floor of 0.05 keeps the gain positive, which the divisions by group_gain and the root
      // below need.
      gains[g] *= std::fmax(0.05, 1.0 + v.group_depth[g][0] * v.motion_norm[0] * s.slow_gain +
                                      v.rattle[0] * level * v.motion_norm[1] * s.fast_gain);
      cents[g] += v.group_depth[g][1] * v.motion_norm[0] * s.slow_cents +
                  v.rattle[1] * level * v.motion_norm[1] * s.fast_cents;
    }
    v.motion_rng = r.state();
  }

  // The step is spread over span samples: its magnitude is the span-th root of the gain change,
  // and its angle is only the extra rotation, 0 at 0 cents and one full group_freq more at 1200.
  for (std::size_t g = 0; g < kGroups; ++g) {
    const double angle = util::kTwoPi * v.group_freq[g] * (std::exp2(cents[g] / 1200.0) - 1.0) / sample_rate;
    const double mag = std::pow(gains[g] / v.group_gain[g], 1.0 / static_cast<double>(span));
    v.group_step[g] = polar(mag, angle);
  }
  v.group_target = gains;
  v.targets_ready = 1;
}

}  // namespace tessaline_core::stream::synth
