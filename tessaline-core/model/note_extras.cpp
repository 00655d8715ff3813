/*
 * Finishes a note after its string partials exist: adds sum tones, a bright transient and short
 * pitched pings, evens out the energy, then sets the strike's noises. The steps feed one another
 * through the partial list, so their order matters: ping measures the power of what was added
 * before it, and the residual is sized from the final amplitudes. Transient and ping draw phases
 * from streams of their own, derived from the note seed, so turning one off leaves the other's
 * phases alone.
 */
#include <cmath>

#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/model/ping.hpp"
#include "tessaline-core/model/residual.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model::note_detail {
namespace {

using util::SplitMix64;

constexpr std::uint64_t kTransientStream = 0x9e3779b9050f6252ULL;
constexpr std::uint64_t kPingStream = 0x9e3779b9ee5c7c14ULL;

// Onset rise time along the keyboard (by key index), and how the measured strike shapes it (by
// MIDI note).
constexpr std::array<CurvePoint, 5> kRise{{{0, 0.017}, {27, 0.015}, {39, 0.011}, {51, 0.009}, {87, 0.008}}};
// Raised to the measured_strike share, so at share 0 the factor is 1 and the curve has no effect.
constexpr std::array<CurvePoint, 6> kMeasuredRise{{{24, 0.8}, {36, 0.5}, {48, 0.4}, {60, 0.6}, {78, 0.63}, {88, 1.0}}};

// The three lists must grow together: strand_onset_energy looks up a partial's group by its row.
void push_extra(NoteBuild& b, const Partial& p) {
  b.spec.partials.push_back(p);
  b.spec.groups.push_back(kNoStrand);
  b.spec.sources.push_back(0);
}

// Sum tones of the loud bass's lowest partials, from the first string.
void phantoms(NoteBuild& b) {
  const auto& s = b.s;
  // Falls to nothing at key 60 or at a bell of 1. The negated test below also stops on a NaN.
  double gp = (1.0 - nan_min(s.bell, 1.0)) * nan_max(1.0 - static_cast<double>(s.key) / 60.0, 0.0) * b.knobs.phantom;
  if (!(gp > 0.0)) return;
  gp *= s.dynamic_gain;
  const std::size_t m = std::min<std::size_t>(b.opts.count, 20);
  for (std::size_t k = 2; k <= 2 * m; ++k) {
    // Pairs each partial with itself or its upper neighbour: k = 4 gives 2 + 2, k = 5 gives 2 + 3.
    // Since j is never below i, checking j against the bounds covers both.
    const std::size_t i = k / 2, j = k - i;
    if (j > m || j >= b.first.size()) continue;
    const auto& pi = b.first[i];
    const auto& pj = b.first[j];
    if (pi.amp == 0.0 || pj.amp == 0.0) continue;
    const double f = pi.freq + pj.freq;
    const double amp = std::sqrt(pi.amp * pj.amp) * gp;
    if (!(f <= s.max_freq) || !(amp >= kQuiet)) continue;
    // The decay is the slower prompt rate plus the mean of the two, so rates 2 and 4 give 2 + 3 =
    // 5.
    push_extra(b, {f, amp, nan_min(pi.prompt, pj.prompt) + (pi.prompt + pj.prompt) / 2.0, damper_rate(s, f),
                   kTwoPi * b.note_stream.uniform()});
  }
}

// The bright part of the strike that a harder, brighter hammer would add, dying in a tenth of a
// second.
void transient(NoteBuild& b) {
  const auto& s = b.s;
  const double amount = b.knobs.transient;
  if (!(amount > 0.0)) return;
  const double key = static_cast<double>(s.key);
  // Strongest at key 45 and fading to both sides, but never under 0.2, which is what keys 0 and 87
  // get.
  double w = clamp(1.0 - std::abs(key - 45.0) / 45.0, 0.2, 1.0);
  if (b.knobs.hf_ceiling > 0.0) w *= 1.0 - s.early;
  Hammer bright = s.hammer;
  bright.cutoff *= 1.6;
  bright.rolloff = nan_max(bright.rolloff - 0.4, 1.6);
  // The 60 dB fall takes 0.12 s at key 0 and 0.04 s at key 87.
  const double rate = kT60ToRate / (0.12 - 0.08 * key / 87.0);
  SplitMix64 stream(s.note_seed ^ kTransientStream);
  for (std::size_t n = 1; n <= b.opts.count; ++n) {
    const double f = b.partial_freq(n);
    if (!(f <= s.max_freq)) break;
    // A lower rolloff can weaken partials far below the cutoff, so the difference is held at 0 or
    // above.
    const double extra = nan_max(b.model.excitation(n, f, bright) - b.model.excitation(n, f, s.hammer), 0.0);
    const double amp = extra * s.level * amount * s.vel_frac * w;
    if (amp >= kQuiet) push_extra(b, {f, amp, rate, 0.0, 0.6 * stream.uniform()});
  }
}

// Short pitched components of the top partials, in the measured bands, sized against the
// note's own power over 0.15 to 1 s.
void ping(NoteBuild& b) {
  const auto& s = b.s;
  const double amount = b.knobs.ping;
  const auto* table = ping::Ping::c5();
  // Only over the measured voicing proper: slots blended in below a tone match of 0.5 do not count.
  if (!(amount > 0.0) || !s.measured || !b.has_slots() || !table) return;
  // Each term is the mean of the partial's squared, decaying amplitude: 0.3 and 2.0 are twice the
  // window's ends, 1.7 twice its length of 0.85 s. The sum is taken before any ping is added, so
  // the bands do not feed one another.
  double power = 0.0;
  for (const auto& p : b.spec.partials)
    power += p.amp * p.amp * (std::exp(-0.3 * p.decay) - std::exp(-2.0 * p.decay)) / (1.7 * nan_max(p.decay, 1e-9));
  const auto& detunes = b.model.unison[s.key];
  // All candidates follow the first string's detune, so that they line up with its partials.
  const double first = std::exp2((detunes.empty() ? 0.0 : detunes[0]) / 1200.0);
  std::vector<double> candidates;
  for (std::size_t n = 5; n <= b.opts.count; ++n) {
    const double f = b.partial_freq(n) * first;
    if (!(f <= s.max_freq)) break;
    candidates.push_back(f);
  }
  SplitMix64 stream(s.note_seed ^ kPingStream);
  for (const auto& band : ping::Ping::at(*table, s.note, s.vel)) {
    std::size_t c = 0;
    for (double f : candidates) c += band.low <= f && f < band.high;
    // The band's power is split evenly among its candidates: four of them each get half the
    // amplitude that one alone would. The minimum of 1 avoids a division by zero in an empty band,
    // which adds nothing anyway.
    const double amp = std::sqrt(band.power * power / static_cast<double>(std::max<std::size_t>(c, 1))) * amount;
    if (!(amp >= kQuiet)) continue;
    for (double f : candidates)
      if (band.low <= f && f < band.high)
        push_extra(b, {f, amp, kT60ToRate / band.time, damper_rate(s, f), 0.2 * stream.uniform()});
  }
}

// The strands' onset envelopes must not change the note's early energy.
void strand_onset_energy(NoteBuild& b) {
  const auto& st = b.model.strands;
  if (st.spread == 0.0) return;
  const auto onsets = st.onsets(b.s.key, b.s.f0);
  if (!onsets) return;
  // The mean of exp(-x t) over the first second.
  const auto e = [](double x) { return (1.0 - std::exp(-x)) / nan_max(x, 1e-9); };
  double with = 0.0, plain = 0.0;
  for (std::size_t r = 0; r < b.spec.partials.size(); ++r) {
    const auto& p = b.spec.partials[r];
    const std::uint8_t g = b.spec.groups[r];
    // A partial outside the strands keeps these values: no onset boost and an unchanged decay. It
    // still counts in both sums.
    double a_on = 0.0, tau = 0.1, v = 1.0;
    if (g < strands::kStrands) {
      a_on = (*onsets)[g].amount;
      tau = (*onsets)[g].time;
      if (const auto grp = st.group_of[g]; grp && *grp < st.groups.size())
        v = std::exp2(clamp(1.5 * st.spread * st.groups[*grp].tilt, -2.0, 2.0));
    }
    const double a2 = p.amp * p.amp, d = p.decay;
    // The square of the envelope 1 + a_on exp(-t / tau) multiplied out, each product with its own
    // decay. The plain sum has no boost and takes the strand's factor v back out of the decay.
    with += a2 * (e(2.0 * d) + a_on * a_on * e(2.0 * d + 2.0 / tau) + 2.0 * a_on * e(2.0 * d + 1.0 / tau));
    plain += a2 * e(2.0 * d / v);
  }
  // One common factor for the whole list keeps the balance between partials.
  if (with > 0.0)
    for (auto& p : b.spec.partials) p.amp *= std::sqrt(plain / with);
}

// The strike's sounds besides the partials, and the record's settings.
struct StrikeSounds {
  // 0 up to key 40, the whole residual knob from key 52.
  double residual_share = 0.0;
  double measured_strike = 0.0;
  double high = 0.0;  // the treble's share, 0 below MIDI 60, 1 from 72
};

StrikeSounds strike_settings(NoteBuild& b) {
  const auto& s = b.s;
  const auto& k = b.knobs;
  const double v = s.vel_frac;
  const double k87 = static_cast<double>(s.key) / 87.0;
  const double note = s.note;
  auto& spec = b.spec;
  const double knock = (0.8 - 0.4 * k87) * k.knock * s.dynamic_gain * std::sqrt(v);
  double knock_time = (1.4 - 0.8 * k.hardness) * (1.3 - 0.6 * v) * (0.004 - 0.0025 * k87);
  spec.stereo_pos = (k87 - 0.5) * k.width;
  const double ms = clamp(k.measured_strike, 0.0, 1.0);
  // The onset knob trades the fade for the rise: at 1 the fade is 0 and the rise complete. The
  // fade uses the knock time before the hammer's mass scales it below.
  spec.fade = (1.0 - 0.85 * k.attack * v) * knock_time * (1.0 - k.onset);
  spec.rise = std::exp2(-2.0 * (k.attack - 0.5)) * (1.25 - 0.4 * v) * piecewise_linear(kRise, static_cast<double>(s.key)) *
              std::pow(piecewise_linear(kMeasuredRise, note), ms) / 1.22 * k.onset;
  const double hw = clamp((note - 60.0) / 12.0, 0.0, 1.0);
  const double rs = clamp((static_cast<double>(s.key) - 40.0) / 12.0, 0.0, 1.0) * k.residual;
  if (k.hammer_noise > 0.0) {
    // Decibels below a full blow: none at velocity 127, the whole dynamic range at 0.
    const double dynamic = std::pow(10.0, k.dynamic_range * (std::pow(s.vel / 127.0, 0.8) - 1.0) / 20.0);
    const double gain = s.match_gain * 1.97 * k.hammer_noise * (0.12 + 2.6 * std::pow(k87, 1.3)) * dynamic *
                        std::pow(v, 3.5) * (1.0 - rs);
    const double centre = nan_min((0.7 + 0.6 * k.hardness) * (0.5 + 1.6 * v * v) * (900.0 + 1.6 * s.f0), 9000.0);
    // Contact noise gives way as the residual takes over, and a residual share of 1 or more leaves
    // none.
    if (gain > 0.0) spec.contact_noise = ContactNoise{gain, centre, 0.003 + 0.008 * (1.0 - v)};
  }
  const double above = nan_max((note - 78.0) / 11.0, 0.0);
  spec.impact = std::exp2(above) * 5.5 * k.impact * hw;
  const double attack = b.attack * b.mass;
  knock_time *= b.mass;
  // Shortens the thump toward the attack time while keeping amplitude times length constant. At
  // full measured strike from MIDI 72 up, a 4 ms knock with a 1 ms attack gives kp 0.25: a 1 ms
  // thump, four times as loud.
  const double kp = std::pow(nan_min(attack / knock_time, 1.0), hw * ms);
  spec.thump_amp = knock * std::exp2(above * ms) / kp;
  spec.thump_len = knock_time * kp;
  spec.attack = attack;
  // Never shorter than about 1.06 periods of the fundamental.
  spec.attack_tau = nan_max(1.5 * attack, 1.0 / (0.9424777960769379 * s.f0));
  spec.damper = s.damper;
  return {rs, ms, hw};
}

void residual(NoteBuild& b, const StrikeSounds& st) {
  const auto* table = residual::Residual::c5();
  if (!(st.residual_share > 0.0) || !table) return;
  double sum = 0.0;
  for (const auto& p : b.spec.partials) {
    const double d = nan_max(p.decay, 1e-6);
    // Mean power of the decaying partial from 0.05 to 0.5 s; the square root of the sum is the
    // level the residual is matched to.
    sum += 0.5 * p.amp * p.amp * (std::exp(-0.1 * d) - std::exp(-d)) / (2.0 * d * 0.45);
  }
  const auto& k = b.knobs;
  auto signals = residual::Residual::render(
      *table, b.s.note, b.s.vel, std::sqrt(sum), k.knock * 0.375 * st.residual_share / 0.3,
      k.hammer_noise * (1.0 - 0.8 * st.measured_strike * st.high) * st.residual_share / 0.3, b.model.rate,
      b.s.note_seed, k.stereo_spread);
  b.spec.residual_main = std::move(signals.main);
  if (!signals.second.empty()) b.spec.residual_second = std::move(signals.second);
}

}  // namespace

void finish_note(NoteBuild& b) {
  if (b.opts.full) phantoms(b);
  transient(b);
  ping(b);
  // Runs once the list is complete, because it rescales every partial in it.
  strand_onset_energy(b);
  const StrikeSounds st = strike_settings(b);
  residual(b, st);
}

}  // namespace tessaline_core::model::note_detail
