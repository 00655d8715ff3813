/*
 * Turns a key press into a voice ready to sound: the model's note is placed by mic_weights, its
 * partials become rotating oscillators, and their start values are scaled by a level correction
 * and the velocity gain. Noise, residual and thump take the velocity gain but not the correction.
 * strand_interaction runs once the oscillators exist, because it reads their groups. VoiceMaker
 * itself stays unchanged, and the random parts derive from its seed and the strike's seq, so the
 * same call repeats the same note.
 */
#include "tessaline-core/stream/synth/note_start.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "tessaline-core/model/keys.hpp"
#include "tessaline-core/model/note_seed.hpp"
#include "tessaline-core/stream/dampers.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

namespace {

// One multiplication by a step advances z by one sample: it turns by omega and shrinks by
// exp(-decay / sr), so by exp(-decay) over a second. The damped step adds damp to the decay, and
// damp_exp is the logarithm of the ratio between the two steps' sizes.
Osc osc_of(const model::Partial& p, double sr, const Weights& w, float share, std::uint8_t group) {
  const double omega = util::kTwoPi * p.freq / sr;
  const Complex turn{std::cos(omega), std::sin(omega)};
  Osc o;
  o.z = {p.amp * std::cos(p.phase), p.amp * std::sin(p.phase)};
  o.step_free = scale(turn, std::exp(-p.decay / sr));
  o.step_damped = scale(turn, std::exp(-(p.decay + p.damp) / sr));
  o.damp_exp = -p.damp / sr;
  o.weight_left = w[0];
  o.weight_right = w[1];
  o.weight_quad = w[2];
  o.trim_gain = 1.0f - share;
  o.group = group;
  return o;
}

// The coefficients are those of a band-pass biquad centred on cn.freq with Q 0.9 (1.8 is twice
// that) and unit peak gain, already divided by 1 + q. Its b1 is zero and therefore not stored.
Noise noise_of(const model::ContactNoise& cn, const model::NoteSpec& spec, std::uint64_t note_seed, double sr) {
  const double w = util::kTwoPi * cn.freq / sr;
  const double q = std::sin(w) / 1.8;
  Noise n;
  n.b0 = q / (1.0 + q);
  n.b2 = -q / (1.0 + q);
  n.a1 = -2.0 * std::cos(w) / (1.0 + q);
  n.a2 = (1.0 - q) / (1.0 + q);
  n.rng = note_seed ^ 0x9E3779B9D830BCCBULL;
  n.gain = cn.gain;
  n.tau = cn.time;
  // The rise lasts at least 0.4 ms, 19.2 samples at 48 kHz, and never less than one sample.
  n.rise = std::fmax(std::fmax(0.6 * spec.fade + 0.7 * spec.rise, 0.0004) * sr, 1.0);
  n.len = util::sat_cast<std::uint64_t>(8.0 * n.tau * sr);
  return n;
}

std::uint64_t nearest(double x) { return util::sat_cast<std::uint64_t>(std::round(x)); }

}  // namespace

double VoiceMaker::gain_of(std::uint8_t velocity) const noexcept {
  return velocity_gain ? (*velocity_gain)[std::min<std::uint8_t>(velocity, 127)] : 1.0;
}

NoteStart VoiceMaker::make(std::uint8_t note, std::uint8_t velocity, bool soft, std::uint64_t seq) const {
  NoteStart out;
  // A note without a key is placed as key 0, while the model still receives the note number
  // itself.
  const std::size_t key = model::key_of_note(note).value_or(0);
  const double sr = sample_rate;
  const std::uint64_t note_seed = model::note_seed(seed, seq);
  out.spec = model->note(note, velocity, soft, note_opts, note_seed);
  const model::NoteSpec& spec = out.spec;
  const double vg = gain_of(velocity);

  std::optional<std::span<const std::uint8_t>> groups;
  if (key_phases) groups = spec.groups;
  const std::vector<Weights> weights = mic_weights(stereo, key, spec.partials, groups, spec.sources);
  const std::vector<float> shares = feed_shares(body.get(), spec.partials, weights, level_even, boost);

  Voice& v = out.voice;
  const std::size_t count = std::min(spec.partials.size(), weights.size());
  v.oscs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t g = i < spec.groups.size() ? spec.groups[i] : kNoGroup;
    v.oscs.push_back(osc_of(spec.partials[i], sr, weights[i], shares[i], g));
  }
  if (body) {
    // The correction is computed from spec.partials, which carry no velocity gain, so the gain
    // applied next is not levelled away again.
    const double gain = level_correction(note, velocity, soft, key, spec, weights, shares, note_seed);
    for (Osc& o : v.oscs) o.z = scale(o.z, gain);
  }
  if (velocity_gain) {
    for (Osc& o : v.oscs) o.z = scale(o.z, vg);
  }
  strand_interaction(v, key, note_seed, velocity, spec);
  if (spec.contact_noise) {
    v.noise = noise_of(*spec.contact_noise, spec, note_seed, sr);
    v.noise->gain *= vg;
  }

  if (spec.residual_main) v.residual.assign(spec.residual_main->begin(), spec.residual_main->end());
  if (spec.residual_second) v.residual_right.assign(spec.residual_second->begin(), spec.residual_second->end());
  if (velocity_gain) {
    for (auto* r : {&v.residual, &v.residual_right}) {
      for (float& x : *r) x = static_cast<float>(x * vg);
    }
  }
  v.key = key;
  v.fade_in_len = util::sat_cast<std::uint64_t>(spec.fade * sr);
  v.rise_len = spec.rise > 0.0 ? util::sat_cast<std::uint64_t>(7.0 * spec.rise * sr) : 0;
  v.rise_tau = spec.rise * sr;
  v.thump_amp = spec.thump_amp * vg;
  // Very short times would round to 0 samples; the lower bounds here and on the knock prevent
  // that.
  v.thump_len = std::max<std::uint64_t>(nearest(spec.thump_len * sr), 2);
  v.knock_window = std::max<std::uint64_t>(nearest(spec.attack * sr), 1);
  v.knock_tau = std::fmax(spec.attack_tau * sr, 1.0);
  v.max_age = util::sat_cast<std::uint64_t>(60.0 * sr);
  v.damper = static_cast<float>(util::clamp(spec.damper, 0.0, 1.0));
  v.knock_send = static_cast<float>(spec.impact);
  // A constant-power pan: stereo_pos -0.5 to 0.5 maps to a quarter turn, the squares sum to 2, and
  // the centre gives 1 on both sides.
  const double t = (spec.stereo_pos + 0.5) * util::kPi / 2.0;
  v.pan = {static_cast<float>(std::sqrt(2.0) * std::cos(t)), static_cast<float>(std::sqrt(2.0) * std::sin(t))};
  v.stereo = stereo.stereo_spread > 0.0;
  v.trim = std::any_of(v.oscs.begin(), v.oscs.end(), [](const Osc& o) { return o.trim_gain != 0.0f; });
  return out;
}

// Returns the factor that brings this note to its target loudness: the level law's value when
// there is a table, else the level it would have without interference between direct sound and
// body. Needs a body, which make checks before calling.
double VoiceMaker::level_correction(std::uint8_t note, std::uint8_t velocity, bool soft, std::size_t key,
                                    const model::NoteSpec& spec, std::span<const Weights> weights,
                                    std::span<const float> shares, std::uint64_t note_seed) const {
  double gain = 1.0;
  if (level_law) {
    double level;
    if (soft) {
      // The una corda loss stays: the level of the same note without the soft pedal is levelled.
      const model::NoteSpec open = model->note(note, velocity, false, note_opts, note_seed);
      std::optional<std::span<const std::uint8_t>> groups;
      if (key_phases) groups = open.groups;
      const auto w = mic_weights(stereo, key, open.partials, groups, open.sources);
      const auto s = feed_shares(body.get(), open.partials, w, level_even, boost);
      level = early_level(*body, open.partials, w, s);
    } else {
      level = early_level(*body, spec.partials, weights, shares);
    }
    const LevelRow& row = (*level_law)[key];
    // Picks the pair of measured velocities around the played one; velocity 80 gives b = 2. Beyond
    // the outer points t leaves 0..1 and the line is extended, by at most half a segment.
    const std::size_t b = velocity >= 95 ? 3 : velocity >= 70 ? 2 : velocity >= 45 ? 1 : 0;
    const double t = util::clamp((velocity - kLawVelocities[b]) / (kLawVelocities[b + 1] - kLawVelocities[b]), -0.5,
                                 1.5);
    const double target = row[b] + t * (row[b + 1] - row[b]);
    // With row values -20 and -14 dB and t = 0.5 the target is -17 dB; a note at -20 dB then gets
    // 3 dB, a factor of about 1.41.
    gain = std::pow(10.0, (target - level) / 20.0);
  } else {
    const regulate::BodyResponse& b = *body;
    double e1 = 0.0, e2 = 0.0;
    const std::size_t count = std::min(spec.partials.size(), weights.size());
    for (std::size_t i = 0; i < count; ++i) {
      const model::Partial& p = spec.partials[i];
      const double x = p.freq / b.bin_hz;
      const double kf = std::floor(x);
      // Interpolation reads bins k and k + 1, so a partial outside the table is left out of both
      // sums. The negated test also drops NaN.
      if (!(kf >= 0.0) || kf + 1.0 >= static_cast<double>(b.power.size())) continue;
      const auto k = static_cast<std::size_t>(kf);
      const double u = x - kf;
      const double d = p.decay;
      // Proportional to the partial's energy over its first half second, as the square of exp(-d
      // t) integrates to (1 - exp(-d)) / (2d); the constant factor cancels in e1 / e2.
      const double e = p.amp * p.amp * (1.0 - std::exp(-d)) / std::fmax(d, 1e-9);
      // Here m is the left weight, and l and r are the real and quadrature parts of the right one.
      const double m = weights[i][0], l = weights[i][1], r = weights[i][2];
      const std::complex<double> P((m + l) / 4.0, r / 4.0);
      auto lerp = [&](const std::vector<std::complex<float>>& v) {
        return (1.0 - u) * std::complex<double>(v[k]) + u * std::complex<double>(v[k + 1]);
      };
      const double W = (1.0 - u) * b.power[k] + u * b.power[k + 1];
      const std::complex<double> A = lerp(b.left), B = lerp(b.right);
      // e1 adds the powers of body and direct sound, while e2 adds their complex amplitudes first
      // and so includes how they reinforce or cancel.
      e1 += e * (W * std::norm(P) + 0.5 * (m * m + l * l + r * r));
      e2 += 0.5 * e * (std::norm(P * A + m) + std::norm(P * B + std::complex<double>(l, r)));
    }
    gain = e1 > 0.0 && e2 > 0.0 ? std::sqrt(e1 / e2) : 1.0;
  }
  // Limits the correction to about 8 dB either way, then applies regulation as an exponent: 0
  // gives no correction, 1 all of it, and 0.5 turns a gain of 2 into 1.41.
  return std::pow(util::clamp(gain, 0.4, 2.5), regulation);
}

// Sets wobble to 1 when grain or rattle moves the groups, 0 when there are only links or onsets,
// and 2 when there is neither, in which case the group frequencies are not filled in.
void VoiceMaker::strand_interaction(Voice& v, std::size_t key, std::uint64_t note_seed, std::uint8_t velocity,
                                    const model::NoteSpec& spec) const {
  const strands::Strands& st = model->strands;
  const double u = util::SplitMix64(note_seed ^ 0x9E3779B9281BBFF5ULL).uniform();
  const double f0 = model->fundamental(key).value_or(261.6);
  std::vector<strands::Link> links = st.links(key, f0, u);
  const strands::Onsets onsets = st.onsets(key, f0).value_or(strands::Onsets{});
  const bool any_onset = std::any_of(onsets.begin(), onsets.end(), [](const auto& o) { return o.amount != 0.0; });
  const bool interacts = !links.empty() || any_onset;
  if (interacts) {
    if (!v.interaction) v.interaction.emplace();
    v.interaction->links = std::move(links);
    v.interaction->onsets = onsets;
  } else {
    v.interaction.reset();
  }
  const bool grain = std::any_of(st.grain.begin(), st.grain.end(), [](double g) { return g != 0.0; });
  v.group_gain.fill(1.0);
  if (grain || rattle != 0.0) {
    v.wobble = 1;
    for (std::size_t g = 0; g < kGroups; ++g) v.group_depth[g] = {0.05 * st.grain[g], st.grain[g]};
    const double r = rattle * velocity / 127.0;
    v.rattle = {0.35 * r, 8.0 * r};
    // Smoothing factors for 6 and 40 Hz at one update per 512 samples: at 48 kHz about 0.669 and
    // 0.069.
    const double k6 = std::exp(-util::kTwoPi * 6.0 * 512.0 / sample_rate);
    const double k40 = std::exp(-util::kTwoPi * 40.0 * 512.0 / sample_rate);
    v.motion_keep = {k6, k40};
    // Reciprocals of the standard deviation that unit white noise has after two one-pole smoothers
    // with k6 and after one with k40, which bring both motions back to unit variance.
    v.motion_norm = {std::sqrt(std::pow(1.0 - k6 * k6, 3.0) / ((1.0 + k6 * k6) * std::pow(1.0 - k6, 4.0))),
                     std::sqrt((1.0 + k40) / (1.0 - k40))};
    v.motion_rng = note_seed ^ 0x9E3779B925049C15ULL;
    v.group_state = {};
  } else {
    v.wobble = interacts ? 0 : 2;
  }
  if (v.wobble != 2) {
    v.group_freq.fill(0.0);
    for (std::size_t i = 0; i < v.oscs.size() && i < spec.partials.size(); ++i) {
      const std::uint8_t g = v.oscs[i].group;
      // Zero marks a group not yet seen, so each group keeps the frequency of its first partial.
      if (g < kGroups && v.group_freq[g] == 0.0) v.group_freq[g] = spec.partials[i].freq;
    }
  }
}

}  // namespace tessaline_core::stream::synth
