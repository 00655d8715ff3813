// Voice rendering, portable path: the control work of every 64-sample block (pitch, vibrato,
// envelope, tone colour, level), then per sample the phase, the harmonic sum and the breath noise.
// This path is the reference; winds_render_avx2.cpp is its vector twin, sharing the steps of
// winds_render_steps.hpp.
#include <algorithm>
#include <array>
#include <cmath>

#include "tessaline-core/stream/winds/control_rate.hpp"
#include "tessaline-core/stream/winds/instrument_ids.hpp"
#include "tessaline-core/stream/winds/winds_random.hpp"
#include "tessaline-core/stream/winds/winds_render_steps.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::stream::winds {

using util::clamp;
using namespace render_steps;

namespace {

float lut_sin(std::span<const float, 2049> lut, float turns) noexcept {
  float x = turns - std::floor(turns);
  if (!(x >= 0.0f && x < 1.0f)) x = 0.0f;
  const float pos = x * 2048.0f;
  const auto i = std::min(util::sat_cast<std::size_t>(pos), std::size_t{2047});
  const float f = pos - static_cast<float>(i);
  return lut[i] + (lut[i + 1] - lut[i]) * f;
}

// One step of a unit-variance random walk from the voice's counter stream.
float walk(float w, std::pair<float, float> zg, std::uint64_t& x) noexcept {
  const float n = static_cast<float>(normal(x));
  x += 4 * kG;
  return zg.first * w + zg.second * n;
}

// Step n: the harmonic levels between the two nearest keys and the layers around the colour.
void harmonic_levels(const FastTable& table, const TableSpot& spot, float colour, std::array<float, 32>& lv) noexcept {
  auto layer = [&](std::size_t d, std::size_t hh) {
    const float lo = table.row(spot.k0, d)[hh];
    return lo + spot.fr * (table.row(spot.k1, d)[hh] - lo);
  };
  for (std::size_t hh = 0; hh < 32; ++hh) {
    const float hn = static_cast<float>(hh + 1);
    if (colour <= kR1) {
      lv[hh] = layer(0, hh) - (kR1 - colour) / kR1 * 0.1993157f * hn;
    } else if (colour <= kR2) {
      const float t = (colour - kR1) / (kR2 - kR1);
      lv[hh] = layer(0, hh) + (layer(1, hh) - layer(0, hh)) * t;
    } else if (colour <= kR3) {
      const float t = (colour - kR2) / (kR3 - kR2);
      lv[hh] = layer(1, hh) + (layer(2, hh) - layer(1, hh)) * t;
    } else {
      const float l1 = layer(1, hh), l2 = layer(2, hh);
      const float extra = std::min((colour - kR3) / (7.0f / 127.0f), 1.0f) * 0.5f * (l2 - l1);
      lv[hh] = std::min(l2 + extra, l2 + kTopCap);
    }
  }
}

}  // namespace

void synth_harmonics_scalar(const SynthJob& job, float* out) noexcept {
  // Harmonic by harmonic over all samples: each sample's phasor chain is independent of the
  // others, so the loop pipelines (and vectorises) where a per-sample chain would stall.
  const std::size_t len = job.len;
  const float inv_len = 1.0f / static_cast<float>(len);
  std::array<float, 64> r{}, pc{}, ps{}, sum{};
  for (std::size_t i = 0; i < len; ++i) {
    r[i] = static_cast<float>(i) * inv_len;
    pc[i] = job.cos_t[i];
    ps[i] = job.sin_t[i];
  }
  const float* zc = job.cos_t;
  const float* zs = job.sin_t;
  for (std::size_t h = 0; h < job.top; ++h) {
    const float a0 = job.amp0[h], a1 = job.amp1[h], hc = job.pc[h], hs = job.ps[h];
    std::array<float, 64> c;
    if (job.ramp) {
      for (std::size_t i = 0; i < 64; ++i) c[i] = a0 + (a1 - a0) * r[i];
    } else {
      c.fill(a1);
    }
    for (std::size_t i = 0; i < 64; ++i) {
      sum[i] += c[i] * (hc * ps[i] + hs * pc[i]);
      const float nc = pc[i] * zc[i] - ps[i] * zs[i];
      ps[i] = pc[i] * zs[i] + ps[i] * zc[i];
      pc[i] = nc;
    }
  }
  for (std::size_t i = 0; i < len; ++i) out[i] = (job.gain0 + (job.gain1 - job.gain0) * r[i]) * sum[i];
}

void WindsEngine::render(std::size_t from, std::size_t to) {
  if (from >= to) return;
  if (wide_) {
    render_avx2(from, to);
  } else {
    render_scalar(from, to);
  }
}

BlockFactors WindsEngine::control_block(std::size_t b0, std::size_t h) {
  BlockFactors bf;
  bf.b0 = b0;
  bf.h = h;
  bf.p = static_cast<float>(h) / kControlBlockF;
  bf.full = h == kControlBlock;
  bf.f5 = bf.per(f_5ms_);
  bf.f25 = bf.per(f_25ms_);
  bf.f40 = bf.per(f_40ms_);
  bf.f300 = bf.per(f_300ms_);
  bf.f30 = bf.per(f_30ms_);
  bf.f40c = bf.per(f_40ms_cut_);
  bf.dt = static_cast<float>(h) / static_cast<float>(sample_rate_);
  bf.block_time = clock_ + b0;

  // Channel controls.
  for (std::size_t c = 0; c < kChannels; ++c) {
    expression_now_[c] = expression_[c] + bf.f25 * (expression_now_[c] - expression_[c]);
    bend_now_[c] = bend_[c] + bf.f5 * (bend_now_[c] - bend_[c]);
    vib_depth_now_[c] = vib_depth_[c] + bf.f40 * (vib_depth_now_[c] - vib_depth_[c]);
  }

  // A chord held on a channel cancels its leap accents.
  if (notes_.size() > 1) {
    std::array<int, kChannels> held{};
    const std::uint64_t min_held = util::sat_cast<std::uint64_t>(0.015 * sample_rate_);
    for (const NoteEntry& e : notes_) {
      if (e.down && bf.block_time >= e.on_at && bf.block_time - e.on_at >= min_held) ++held[e.channel & 15];
    }
    for (Voice& v : voices_) {
      if (held[v.channel & 15] >= 2) {
        v.leap[0] = 0.0f;
        v.leap[2] = 0.0f;
      }
    }
  }
  return bf;
}

namespace {

// The voice's random walks, one step each in their fixed order.
void step_walks(Voice& v, const std::array<std::pair<float, float>, 6>& walks) noexcept {
  std::uint64_t x = v.rng;
  v.w_colour = walk(v.w_colour, walks[3], x);
  v.w_vib_rate = walk(v.w_vib_rate, walks[4], x);
  v.w_vib_depth = walk(v.w_vib_depth, walks[4], x);
  v.w_wander = walk(v.w_wander, walks[0], x);
  v.w_wander_fast = walk(v.w_wander_fast, walks[1], x);
  v.w_flutter = walk(v.w_flutter, walks[2], x);
  v.w_level = walk(v.w_level, walks[5], x);
  v.rng = x;
}

// Step b: the envelope's fall, release or approach to full; gives the block's factor.
float advance_envelope(Voice& v, const BlockFactors& bf) {
  const float fe = bf.per(v.env_coef);
  if (v.fall_t >= 0.0f) {
    v.fall_t += bf.dt;
    v.env = v.fall_start * (1.0f + std::cos(util::kPiF * std::min(v.fall_t / v.fall_len, 1.0f))) / 2.0f;
    if (v.fall_t >= v.fall_len) {
      v.env = 0.0f;
      v.fall_t = -1.0f;
    }
  } else if (v.releasing) {
    v.env *= fe;
  } else {
    v.env = 1.0f - (1.0f - v.env) * fe;
  }
  return fe;
}

// Step d: the attack's transients decay, and end below 1e-7.
void decay_transients(Voice& v, const BlockFactors& bf) noexcept {
  v.transient *= bf.f30;
  if (v.transient < 1e-7f) v.transient = 0.0f;
  v.cut_env *= bf.f40c;
  if (v.cut_env < 1e-7f) v.cut_env = 0.0f;
  v.settle *= bf.f300;
  if (v.settle < 1e-7f) v.settle = 0.0f;
}

// Step e: the tongued start's level bump, for 0.9 s after the attack.
float tongue_bump(const Voice& v, const Inst& in) noexcept {
  if (v.quick || v.tongue == 0.0f) return 0.0f;
  const float tx = std::max(v.age - v.attack_s, 0.0f);
  if (!(tx <= 0.9f)) return 0.0f;
  const float shape = in.closed ? (1.0f - v.velocity) / 2.0f : v.velocity * v.velocity;
  return std::exp(-20.0f * tx) * v.tongue * shape;
}

// Step g: a legato glide's pitch offset eases to 0.
void advance_glide(Voice& v, float dt) noexcept {
  if (!(v.glide_len > 0.0f)) return;
  v.glide_t += dt;
  v.glide_off = v.glide_start * (1.0f - smoothstep(std::min(v.glide_t / v.glide_len, 1.0f)));
  if (v.glide_t >= v.glide_len) {
    v.glide_off = 0.0f;
    v.glide_len = 0.0f;
  }
}

// Step h: the level dip of a glide's first 50 ms; gives the level factor.
float advance_dip(Voice& v, float dt) noexcept {
  if (!(v.dip_t >= 0.0f)) return 1.0f;
  v.dip_t += dt;
  const float dx = std::min(20.0f * v.dip_t, 1.0f);
  if (dx >= 1.0f) {
    v.dip_t = -1.0f;
    return 1.0f;
  }
  return 1.0f + v.dip_depth * std::sin(-util::kPiF * dx);
}

// Step j: a released note's pitch sags as it fades (not the accordions' reeds nor the pipes).
float release_droop(const Voice& v, bool family) noexcept {
  if (v.releasing && v.fall_t < 0.0f && v.age > 0.25f && !accordion_family(v.inst) && !family) {
    return -4.0f * clamp(1.0f - v.env, 0.0f, 1.0f);
  }
  return 0.0f;
}

// Where step n reads the fast table: the two keys around the sounding pitch.
TableSpot table_spot(const FastTable& table, float pitch) noexcept {
  const float q = clamp(pitch, static_cast<float>(table.low), static_cast<float>(table.high));
  const auto k0 = static_cast<std::uint8_t>(std::clamp(util::sat_cast<int>(std::floor(q)), int{table.low}, int{table.high}));
  const auto k1 = static_cast<std::uint8_t>(std::min<int>(k0 + 1, table.high));
  return {k0, k1, std::isfinite(q) ? q - static_cast<float>(k0) : 0.0f};
}

}  // namespace

// Step c: the swell of a held note, and the followed breath level, leap accents and key level.
void WindsEngine::follow_levels(Voice& v, const BlockFactors& bf) const {
  const std::size_t ch = v.channel & 15;
  const float a = v.age;
  float target = v.level;
  const std::uint64_t block_time = bf.block_time;
  const bool cc_quiet =
      !breath_cc_[ch] || static_cast<double>(block_time - std::min(block_time, breath_at_[ch])) > 0.5 * sample_rate_;
  if (swell_ != 0.0f && !v.releasing && cc_quiet && a > 0.18f) {
    const float s1 = smoothstep(clamp((a - 0.18f) / 0.87f, 0.0f, 1.0f));
    const float s2 = smoothstep(clamp((a - 1.05f) / 2.8f, 0.0f, 1.0f));
    const float s = (0.08f * s1 - 0.04f * s2) * swell_ * v.swell_var;
    target = v.level + s * std::min(1.0f - v.level, 1.0f) * 0.8f;
  }
  v.level_now = target + bf.f40 * (v.level_now - target);
  v.leap[1] = v.leap[0] + bf.f25 * (v.leap[1] - v.leap[0]);
  v.leap[3] = v.leap[2] + bf.f25 * (v.leap[3] - v.leap[2]);
  v.key_gain = v.key_gain_target + bf.f25 * (v.key_gain - v.key_gain_target);
}

// Step i: the vibrato's phase moves on; gives its pitch (cents) and level (dB) swings.
std::pair<float, float> WindsEngine::vibrato(Voice& v, const Inst& in, float dt) const {
  if (in.vib_cents == 0.0f) return {0.0f, 0.0f};
  const std::size_t ch = v.channel & 15;
  const auto lut = sine_lut();
  v.vib_phase += v.vib_rate * vib_rate_[ch] * (1.0f + 0.04f * v.w_vib_rate) * dt;
  v.vib_phase -= wrap_floor(v.vib_phase);
  const float fade = smoothstep(clamp((v.age - v.vib_delay) * 2.0f, 0.0f, 1.0f));
  const float d = vibrato_ * vib_depth_now_[ch] * (1.0f + 0.2f * v.w_vib_depth) *
                  (0.8f + 0.2f * clamp(v.level_now, 0.0f, 1.0f)) * fade * v.vib_depth_var;
  return {in.vib_cents * d * lut_sin(lut, v.vib_phase), in.vib_amp * d * lut_sin(lut, v.vib_phase + in.vib_phase_deg / 360.0f)};
}

// Step k: the fundamental from the key, glide, bend and every pitch offset in cents.
float WindsEngine::fundamental(const Voice& v, const Inst& in, float vib_pitch, float droop) const {
  const float cents = vib_pitch + v.onset_cents + v.intonation * (0.4f + 0.6f * v.settle) + droop + v.cents +
                      v.w_wander * (0.8f * in.wander_cents + (v.scattered ? 1.5f : 0.0f)) +
                      v.w_wander_fast * 0.6f * in.wander_cents + v.w_flutter * in.flutter_cents;
  const float semis = static_cast<float>(v.key) + v.glide_off + bend_now_[v.channel & 15] + cents / 100.0f - 69.0f;
  return 440.0f * std::exp2(clamp(semis / 12.0f, -126.0f, 126.0f));
}

// Steps a to m and p of one voice; false when its start delay covers the block.
bool WindsEngine::voice_control(Voice& v, const BlockFactors& bf, VoiceBlock& vb) {
  const std::size_t h = bf.h;
  // a. Start delay.
  if (v.delay >= h) {
    v.delay -= h;
    return false;
  }
  vb.start = static_cast<std::size_t>(v.delay);
  v.delay = 0;
  vb.len = h - vb.start;
  const Inst& in = inst(v.inst);
  const FastTable& table = fast_table_for(v.inst);
  vb.in = &in;
  vb.table = &table;
  const std::size_t ch = v.channel & 15;
  vb.ch = ch;
  const float sr = static_cast<float>(sample_rate_);
  const float limit = std::min(0.45f * sr, 18000.0f);

  step_walks(v, walk_);
  const float fe = advance_envelope(v, bf);
  vb.age = v.age;
  follow_levels(v, bf);
  decay_transients(v, bf);
  vb.bump = tongue_bump(v, in);

  // f. Onset pitch.
  v.onset_cents *= bf.per(inst_decay_[v.inst]);
  if (std::abs(v.onset_cents) < 1e-6f) v.onset_cents = 0.0f;

  advance_glide(v, bf.dt);
  const float dip = advance_dip(v, bf.dt);
  const auto [vib_pitch, vib_amp] = vibrato(v, in, bf.dt);
  vb.vib_amp = vib_amp;
  vb.family = bagpipe_family(v.inst);
  const float f0 = fundamental(v, in, vib_pitch, release_droop(v, vb.family));
  vb.f0 = f0;

  // l. Harmonic count.
  vb.n = std::clamp<std::size_t>(util::sat_cast<std::size_t>(std::ceil(limit / f0)), 1, 32);

  // m. Tone colour.
  const float env_db = v.env >= 0.999999f ? 0.0f : std::max(20.0f * std::log10(v.env), -60.0f);
  const float colour = std::max(0.0f, v.level_now + v.leap[3] + 0.06f * vb.bump + 0.032f * vib_amp +
                                          env_db / (0.55f * in.range_db) + 0.005f * in.colour_wander * v.w_colour);
  vb.colour = colour;
  vb.spot = table_spot(table, static_cast<float>(v.key) + v.glide_off + bend_now_[ch]);

  // p. Level.
  vb.range = vb.family ? in.range_db : (dynamics_on_ ? dynamics_db_ : in.range_db * dyn_range_);
  const float level_db = 3.5f * vb.bump + vib_amp + v.leap[1] + v.w_level * 0.4f * in.colour_wander * swell_ -
                         (1.0f - std::min(v.level_now, 1.0f)) * vb.range;
  vb.gain1 = std::pow(10.0f, level_db / 20.0f) * v.env * v.key_gain * dip * expression_now_[ch];

  // A release that never decays (an infinite release time) would hold the voice for ever.
  const bool endless = v.releasing && !(fe < 1.0f);
  vb.broken = endless || !std::isfinite(vb.gain1) || !std::isfinite(v.vib_phase) || !std::isfinite(f0) ||
              !std::isfinite(f0 / sr) || !std::isfinite(colour);
  return true;
}

// Anything that is not a number silences this voice, never the others; its age moves on.
void WindsEngine::silence_voice(Voice& v, float dt) {
  v.bp = {};
  v.amp_prev = {};
  v.tone_prev = 0.0f;
  v.env = 0.0f;
  v.releasing = true;
  v.fall_t = -1.0f;
  if (voices_.size() == 1) lp_state_.fill(0.0f);
  v.age += dt;
}

// Step s's filter and levels: centred on the tone's amplitude-weighted mean frequency.
NoiseShape WindsEngine::noise_shape(const Voice& v, const VoiceBlock& vb, float weighted,
                                                 float total) const {
  const Inst& in = *vb.in;
  const float sr = static_cast<float>(sample_rate_);
  NoiseShape ns;
  float centre = in.noise_hz > 0.0f ? in.noise_hz : (total > 0.0f ? vb.f0 * weighted / total : 300.0f);
  centre = clamp(centre, 300.0f, std::min(0.2f * sr, 9000.0f));
  const float w = util::kTwoPiF * centre / sr;
  const float alpha = std::sin(w) / 1.8f;
  ns.b0 = alpha / (1.0f + alpha);
  ns.a1 = -2.0f * std::cos(w) / (1.0f + alpha);
  ns.a2 = (1.0f - alpha) / (1.0f + alpha);
  ns.norm = std::sqrt(3.0f * (1.0f + alpha) / alpha);
  const float lt = clamp((v.level_now - kR1) / kR2, 0.0f, 1.0f);
  const float under = in.noise_soft_db + (in.noise_loud_db - in.noise_soft_db) * lt;
  // The noise follows the tone amplitude: gain(i) x shape, with the attack's burst or cut.
  float shape = std::pow(10.0f, -under / 20.0f) * breath_ * v.voice_gain;
  if (!v.quick) {
    if (in.attack_db > 0.0f) {
      shape *= 1.0f + v.transient * v.bright_gain * v.tongue_floor * std::min(vb.age * 333.33f, 1.0f) /
                          std::max(v.env, 0.001f);
    } else if (in.attack_db < 0.0f) {
      shape *= 1.0f + v.cut_env * cut_gain_[v.inst];
    }
  }
  ns.shape = shape;
  ns.chuff_floor = 0.05f * std::pow(10.0f, -(1.0f - std::min(v.level, 1.0f)) * vb.range / 20.0f);
  ns.chuff_gain = 0.1f * v.voice_gain * std::sqrt(std::min(2.0f * std::sin(util::kPiF * centre / sr), 1.0f)) * ns.norm;
  return ns;
}

// Step v: tone into the mix, noise into the low-pass input; one side for a single line.
void WindsEngine::mix_voice(const Voice& v, const VoiceBlock& vb, std::size_t b0, const float* tone,
                            const float* noise) {
  const std::size_t len = vb.len;
  float* ml = mix_[0].data() + b0 + vb.start;
  float* nl = lp_in_[0].data() + b0 + vb.start;
  for (std::size_t i = 0; i < len; ++i) {
    ml[i] += tone[i] * v.gain_l;
    nl[i] += noise[i] * v.gain_l;
  }
  if (!single_line()) {
    float* mr = mix_[1].data() + b0 + vb.start;
    float* nr = lp_in_[1].data() + b0 + vb.start;
    for (std::size_t i = 0; i < len; ++i) {
      mr[i] += tone[i] * v.gain_r;
      nr[i] += noise[i] * v.gain_r;
    }
  }
  lp_used_ = true;
}

namespace {

// Step q: the harmonics' start phases, spread above 2 kHz the more the softer the tone.
void phases(Voice& v, const VoiceBlock& vb, std::array<float, 32>& pc, std::array<float, 32>& ps) noexcept {
  const float f0 = vb.f0;
  const float spread = phase_spread(*vb.in, vb.colour);
  if (v.scattered) {
    scattered_fundamental(v, f0, spread);
    pc = v.phase_cos;
    ps = v.phase_sin;
    return;
  }
  for (std::size_t hh = 0; hh < 32; ++hh) {
    const float hf = static_cast<float>(hh + 1) * f0;
    if (hf <= 2000.0f) {
      pc[hh] = 1.0f;
      ps[hh] = 0.0f;
    } else {
      const float amount = clamp((hf - 2000.0f) / 3000.0f, 0.0f, 1.0f) * spread;
      const float t = v.spread_u[hh] * amount;
      sincos_turns(t - wrap_floor(t), ps[hh], pc[hh]);
    }
  }
}

// Step r's phase: the fundamental's turns over the block, its step ramped from inc0, and their
// cos and sin (0 turns past len).
void phase_turns(Voice& v, std::size_t len, float inc0, float inc1, std::array<float, kControlBlock>& cos_t,
                 std::array<float, kControlBlock>& sin_t) noexcept {
  const float dinc = (inc1 - inc0) / static_cast<float>(len);
  float ph = v.phase;
  std::array<float, kControlBlock> turns{};
  for (std::size_t i = 0; i < len; ++i) {
    turns[i] = ph;
    // One turn at most per sample below the Nyquist rate: a compare, not a floor, on the
    // serial path.
    ph += inc0 + dinc * static_cast<float>(i);
    if (ph >= 1.0f) {
      ph -= 1.0f;
      if (!(ph < 1.0f)) ph -= wrap_floor(ph);
    }
    if (ph < 0.0f) ph -= wrap_floor(ph);
  }
  v.phase = ph;
  for (std::size_t i = 0; i < kControlBlock; ++i) sincos_turns(turns[i], sin_t[i], cos_t[i]);
}

}  // namespace

// Step o: tilt and chiff on the levels, then the amplitudes at a fixed power, weighted, faded
// towards the limit, scattered and shimmering.
void WindsEngine::amplitudes(Voice& v, const VoiceBlock& vb, std::array<float, 32>& lv,
                             std::array<float, 32>& amp) const {
  const Inst& in = *vb.in;
  const std::size_t n = vb.n;
  const float f0 = vb.f0;
  const float limit = std::min(0.45f * static_cast<float>(sample_rate_), 18000.0f);
  const float tilt = (0.6f * bright_ + in.tilt_db) * kDbToLog2;
  for (std::size_t hh = 0; hh < 32; ++hh) lv[hh] += static_cast<float>(hh + 1) * tilt;
  add_chiff(v, in, n, lv);
  float energy = 0.0f;
  for (std::size_t hh = 0; hh < n; ++hh) {
    amp[hh] = std::exp2(clamp(lv[hh], -126.0f, 126.0f));
    energy += amp[hh] * amp[hh];
  }
  const float norm = std::sqrt(2.0f / std::max(energy, 1e-12f));
  // Shimmer walks, driven by the noise generator, come before the block's noise samples.
  for (std::size_t hh = 0; hh < n; ++hh) {
    const float nrm = signed_unit(xorshift(v.noise_seed)) * 1.732f;
    v.shimmer[hh] = walk_[4].first * v.shimmer[hh] + walk_[4].second * nrm;
  }
  for (std::size_t hh = 0; hh < n; ++hh) {
    const float hn = static_cast<float>(hh + 1);
    const float wgt = harmonic_weight(hh);
    const float fade = smoothstep(clamp((limit - hn * f0) / (0.15f * limit), 0.0f, 1.0f));
    amp[hh] *= norm * wgt * fade * v.scatter[hh] * (1.0f + 0.014f * in.colour_wander * v.shimmer[hh]);
  }
}

// Steps s and t: the breath noise through its band-pass, following the tone's gain, with the
// attack's chuff while it lasts.
void WindsEngine::breath_noise(Voice& v, const VoiceBlock& vb, const std::array<float, 32>& amp, float* noise) const {
  const std::size_t len = vb.len;
  float weighted = 0.0f, total = 0.0f;
  for (std::size_t hh = 0; hh < vb.n; ++hh) {
    weighted += static_cast<float>(hh + 1) * amp[hh];
    total += amp[hh];
  }
  const NoiseShape ns = noise_shape(v, vb, weighted, total);
  const float gain0 = v.tone_prev, gain1 = vb.gain1;
  float x1 = v.bp[0], x2 = v.bp[1], y1 = v.bp[2], y2 = v.bp[3];
  const float inv_len = 1.0f / static_cast<float>(len);
  for (std::size_t i = 0; i < len; ++i) {
    const float xn = signed_unit(xorshift(v.noise_seed));
    const float y = ns.b0 * xn - ns.b0 * x2 - ns.a1 * y1 - ns.a2 * y2;
    x2 = x1;
    x1 = xn;
    y2 = y1;
    y1 = y;
    const float ga = gain0 + (gain1 - gain0) * static_cast<float>(i) * inv_len;
    float out = y * ns.norm * ga * ns.shape;
    if (v.attack_noise > 1e-4f) {
      out += y * v.attack_noise * std::max(ga, ns.chuff_floor) * ns.chuff_gain;
      v.attack_noise *= f_attack_noise_;
    }
    noise[i] = out;
  }
  v.bp = {x1, x2, y1, y2};
}

void WindsEngine::render_scalar(std::size_t from, std::size_t to) {
  const float sr = static_cast<float>(sample_rate_);
  for (std::size_t b0 = from; b0 < to; b0 += kControlBlock) {
    const BlockFactors bf = control_block(b0, std::min(kControlBlock, to - b0));

    const std::size_t n_voices = voices_.size();
    for (std::size_t vi = 0; vi < n_voices; ++vi) {
      Voice& v = voices_[vi];
      VoiceBlock vb;
      if (!voice_control(v, bf, vb)) continue;
      const std::size_t len = vb.len;

      // n, o. Harmonic levels and amplitudes.
      std::array<float, 32> lv{};
      harmonic_levels(*vb.table, vb.spot, vb.colour, lv);
      std::array<float, 32> amp{};
      amplitudes(v, vb, lv, amp);
      if (vb.broken) {
        silence_voice(v, bf.dt);
        continue;
      }

      // q, r. Phases and tone.
      std::array<float, 32> pc, ps;
      phases(v, vb, pc, ps);
      const float inc1 = vb.f0 / sr;
      const float inc0 = v.step_prev == 0.0f ? inc1 : v.step_prev;
      std::array<float, kControlBlock> cos_t{}, sin_t{};
      phase_turns(v, len, inc0, inc1, cos_t, sin_t);
      float* tone = voice_buf_.data();
      const SynthJob job = tone_job(v, len, vb.n, amp.data(), pc.data(), ps.data(), cos_t.data(), sin_t.data(), vb.gain1);
      if (job.top == 0) {
        std::fill_n(tone, len, 0.0f);
      } else {
        synth_harmonics_scalar(job, tone);
      }

      // s, t. Breath noise and the attack chuff.
      float* noise = noise_buf_.data();
      breath_noise(v, vb, amp, noise);

      // u. Guard.
      if (blew_up(tone, noise, len)) {
        silence_voice(v, bf.dt);
        continue;
      }

      // v, w. Output, and the state for the next block.
      mix_voice(v, vb, b0, tone, noise);
      end_block(v, amp, vb.gain1, inc1, vb.n, bf.dt);
    }
  }
}

}  // namespace tessaline_core::stream::winds
