// Event application: every event moves the dampers; a key-down makes a voice from the note's
// model. Engine thread; a key-down allocates (the note record, the voice's partials).
#include <algorithm>
#include <cmath>

#include "tessaline-core/model/note_seed.hpp"
#include "tessaline-core/stream/synth/clock.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

namespace {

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
  n.rise = std::fmax(std::fmax(0.6 * spec.fade + 0.7 * spec.rise, 0.0004) * sr, 1.0);
  n.len = util::sat_cast<std::uint64_t>(8.0 * n.tau * sr);
  return n;
}

std::uint64_t nearest(double x) { return util::sat_cast<std::uint64_t>(std::round(x)); }

}  // namespace

void SynthEngine::apply(std::uint64_t at, const midi::EventKind& kind) {
  dampers_.apply(kind);
  const auto* on = std::get_if<midi::NoteOn>(&kind);
  // Notes outside the 88 keys (live input, crafted files) start nothing.
  if (on == nullptr || !model::key_of_note(on->key)) return;
  const bool timing = measuring();
  const std::uint64_t t0 = timing ? now_ns() : 0;
  note_on(at, on->key, on->velocity);
  if (timing) parts_.note_on_ns += since(t0, now_ns());
}

Voice& SynthEngine::fresh_voice() {
  if (voices_.size() >= kReservedVoices) {
    // The oldest fading voice goes first, else the oldest: the list never outgrows its storage.
    auto victim = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.fade_target < 1.0f; });
    if (victim == voices_.end()) victim = voices_.begin();
    spare_.push_back(std::move(*victim));
    for (auto it = victim; it + 1 != voices_.end(); ++it) std::swap(*it, *(it + 1));
    voices_.pop_back();
  }
  Voice v;
  if (!spare_.empty()) {
    // Keep the retired voice's storage.
    Voice& old = spare_.back();
    v.oscs = std::move(old.oscs);
    v.residual = std::move(old.residual);
    v.residual_right = std::move(old.residual_right);
    v.interaction = std::move(old.interaction);
    spare_.pop_back();
    v.oscs.clear();
    v.residual.clear();
    v.residual_right.clear();
  }
  voices_.push_back(std::move(v));
  return voices_.back();
}

void SynthEngine::note_on(std::uint64_t at, std::uint8_t note, std::uint8_t velocity) {
  const std::size_t key = *model::key_of_note(note);
  const double sr = sample_rate_;
  const std::uint64_t note_seed = model::note_seed(seed_, note_count_);
  const bool timing = measuring();
  model::NoteSpec spec;
  bool ready = false;
  if (ahead_) {
    const std::uint64_t t0 = timing ? now_ns() : 0;
    ready = ahead_->claim(note, velocity, dampers_.soft, note_count_, spec);
    if (timing) parts_.wait_ns += since(t0, now_ns());
  }
  ++note_count_;
  if (!ready) {
    const std::uint64_t t0 = timing ? now_ns() : 0;
    spec = model_->note(note, velocity, dampers_.soft, note_opts_, note_seed);
    if (timing) parts_.note_ns += since(t0, now_ns());
    ++parts_.misses;
  }

  const double vg = velocity_gain_ ? (*velocity_gain_)[std::min<std::uint8_t>(velocity, 127)] : 1.0;
  for (Voice& old : voices_) {
    if (old.key == key && restrike_ < 1.0f) old.fade_target *= restrike_;
  }

  if (bank_) {
    const std::uint64_t t1 = timing ? now_ns() : 0;
    ring_on_strike(key, spec.partials, vg, note_seed);
    if (timing) parts_.start_ns += since(t1, now_ns());
  }

  std::optional<std::span<const std::uint8_t>> groups;
  if (key_phases_) groups = spec.groups;
  const std::vector<Weights> weights = mic_weights(stereo(), key, spec.partials, groups, spec.sources);
  const std::vector<float> shares = feed_shares(body(), spec.partials, weights, level_even_, boost_1_5db_);

  Voice& v = fresh_voice();
  const std::size_t count = std::min(spec.partials.size(), weights.size());
  v.oscs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t g = i < spec.groups.size() ? spec.groups[i] : kNoGroup;
    v.oscs.push_back(osc_of(spec.partials[i], sr, weights[i], shares[i], g));
  }
  if (body_) {
    const double gain = level_correction(note, velocity, key, spec, weights, shares, note_seed);
    for (Osc& o : v.oscs) o.z = scale(o.z, gain);
  }
  if (velocity_gain_) {
    for (Osc& o : v.oscs) o.z = scale(o.z, vg);
  }
  strand_interaction(v, key, note_seed, velocity, spec);
  if (spec.contact_noise) {
    v.noise = noise_of(*spec.contact_noise, spec, note_seed, sr);
    v.noise->gain *= vg;
  }

  if (spec.residual_main) v.residual.assign(spec.residual_main->begin(), spec.residual_main->end());
  if (spec.residual_second) v.residual_right.assign(spec.residual_second->begin(), spec.residual_second->end());
  if (velocity_gain_) {
    for (auto* r : {&v.residual, &v.residual_right}) {
      for (float& x : *r) x = static_cast<float>(x * vg);
    }
  }
  v.key = key;
  v.offset = at;
  v.fade_in_len = util::sat_cast<std::uint64_t>(spec.fade * sr);
  v.rise_len = spec.rise > 0.0 ? util::sat_cast<std::uint64_t>(7.0 * spec.rise * sr) : 0;
  v.rise_tau = spec.rise * sr;
  v.thump_amp = spec.thump_amp * vg;
  v.thump_len = std::max<std::uint64_t>(nearest(spec.thump_len * sr), 2);
  v.knock_window = std::max<std::uint64_t>(nearest(spec.attack * sr), 1);
  v.knock_tau = std::fmax(spec.attack_tau * sr, 1.0);
  v.max_age = util::sat_cast<std::uint64_t>(60.0 * sr);
  v.lift_seen = static_cast<float>(1.0 - pedal_damping(dampers_.sustain));
  v.damper = static_cast<float>(util::clamp(spec.damper, 0.0, 1.0));
  v.knock_send = static_cast<float>(spec.impact);
  const double t = (spec.stereo_pos + 0.5) * util::kPi / 2.0;
  v.pan = {static_cast<float>(std::sqrt(2.0) * std::cos(t)), static_cast<float>(std::sqrt(2.0) * std::sin(t))};
  v.stereo = stereo_spread_ > 0.0;
  v.trim = std::any_of(v.oscs.begin(), v.oscs.end(), [](const Osc& o) { return o.trim_gain != 0.0f; });
}

double SynthEngine::level_correction(std::uint8_t note, std::uint8_t velocity, std::size_t key,
                                     const model::NoteSpec& spec, std::span<const Weights> weights,
                                     std::span<const float> shares, std::uint64_t note_seed) {
  double gain = 1.0;
  if (level_law_) {
    double level;
    if (dampers_.soft) {
      // The una corda loss stays: the level of the same note without the soft pedal is levelled.
      const model::NoteSpec open = model_->note(note, velocity, false, note_opts_, note_seed);
      std::optional<std::span<const std::uint8_t>> groups;
      if (key_phases_) groups = open.groups;
      const auto w = mic_weights(stereo(), key, open.partials, groups, open.sources);
      const auto s = feed_shares(body(), open.partials, w, level_even_, boost_1_5db_);
      level = early_level(*body_, open.partials, w, s);
    } else {
      level = early_level(*body_, spec.partials, weights, shares);
    }
    const LevelRow& row = (*level_law_)[key];
    const std::size_t b = velocity >= 95 ? 3 : velocity >= 70 ? 2 : velocity >= 45 ? 1 : 0;
    const double t = util::clamp((velocity - kLawVelocities[b]) / (kLawVelocities[b + 1] - kLawVelocities[b]), -0.5,
                                 1.5);
    const double target = row[b] + t * (row[b + 1] - row[b]);
    gain = std::pow(10.0, (target - level) / 20.0);
  } else {
    const regulate::BodyResponse& body = *body_;
    double e1 = 0.0, e2 = 0.0;
    const std::size_t count = std::min(spec.partials.size(), weights.size());
    for (std::size_t i = 0; i < count; ++i) {
      const model::Partial& p = spec.partials[i];
      const double x = p.freq / body.bin_hz;
      const double kf = std::floor(x);
      if (!(kf >= 0.0) || kf + 1.0 >= static_cast<double>(body.power.size())) continue;
      const auto k = static_cast<std::size_t>(kf);
      const double u = x - kf;
      const double d = p.decay;
      const double e = p.amp * p.amp * (1.0 - std::exp(-d)) / std::fmax(d, 1e-9);
      const double m = weights[i][0], l = weights[i][1], r = weights[i][2];
      const std::complex<double> P((m + l) / 4.0, r / 4.0);
      auto lerp = [&](const std::vector<std::complex<float>>& v) {
        return (1.0 - u) * std::complex<double>(v[k]) + u * std::complex<double>(v[k + 1]);
      };
      const double W = (1.0 - u) * body.power[k] + u * body.power[k + 1];
      const std::complex<double> A = lerp(body.left), B = lerp(body.right);
      e1 += e * (W * std::norm(P) + 0.5 * (m * m + l * l + r * r));
      e2 += 0.5 * e * (std::norm(P * A + m) + std::norm(P * B + std::complex<double>(l, r)));
    }
    gain = e1 > 0.0 && e2 > 0.0 ? std::sqrt(e1 / e2) : 1.0;
  }
  return std::pow(util::clamp(gain, 0.4, 2.5), regulation_);
}

void SynthEngine::strand_interaction(Voice& v, std::size_t key, std::uint64_t note_seed, std::uint8_t velocity,
                                     const model::NoteSpec& spec) {
  const strands::Strands& st = model_->strands;
  const double u = util::SplitMix64(note_seed ^ 0x9E3779B9281BBFF5ULL).uniform();
  const double f0 = model_->fundamental(key).value_or(261.6);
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
  if (grain || rattle_ != 0.0) {
    v.wobble = 1;
    for (std::size_t g = 0; g < kGroups; ++g) v.group_depth[g] = {0.05 * st.grain[g], st.grain[g]};
    const double r = rattle_ * velocity / 127.0;
    v.rattle = {0.35 * r, 8.0 * r};
    const double k6 = std::exp(-util::kTwoPi * 6.0 * 512.0 / sample_rate_);
    const double k40 = std::exp(-util::kTwoPi * 40.0 * 512.0 / sample_rate_);
    v.motion_keep = {k6, k40};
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
      if (g < kGroups && v.group_freq[g] == 0.0) v.group_freq[g] = spec.partials[i].freq;
    }
  }
}

sympathetic::WeightRule SynthEngine::weight_rule(double top, double low_free, double low_held) const noexcept {
  sympathetic::WeightRule rule{top, low_free, low_held, {}};
  for (std::size_t k = 0; k < model::kKeys; ++k) rule.free[k] = dampers_.free(k);
  return rule;
}

void SynthEngine::ring_on_strike(std::size_t key, std::span<const model::Partial> partials, double v,
                                 std::uint64_t note_seed) {
  Bank& bank = *bank_;
  if (resonance_model_) {
    sympathetic::RingScratch& s = ring_scratch_;
    s.inputs.clear();
    for (const model::Partial& p : partials) s.inputs.push_back({p.freq, p.amp * v, p.decay, p.phase});
    sympathetic::drives(s);
    const double lifted = resonance_ * (1.0 - pedal_damping(dampers_.sustain));
    bank.table().ring(key, weight_rule(string_ring_ * 0.24, lifted, resonance_), ring_cutoff_hz_, s);
    ring_strings(bank, s.rings, dampers_, placement());
    return;
  }
  std::vector<std::array<double, 2>> pairs;
  pairs.reserve(partials.size());
  for (const model::Partial& p : partials) pairs.push_back({p.freq, p.amp * v});
  auto add_all = [&](const sympathetic::Excited& x) {
    for (const model::Partial& p : x.low) bank.add(p, Hold::pedal(), {1.0f, 1.0f, 0.0f}, 0.0f, sample_rate_);
    for (const model::Partial& p : x.high) bank.add(p, Hold::free(), {1.0f, 1.0f, 0.0f}, 0.0f, sample_rate_);
  };
  add_all(bank.table().excite(key, pairs, resonance_, string_ring_));
  if (resonance_wash_ > 0.0) {
    const double k = 0.05 * resonance_wash_;
    add_all(bank.table().wash(key, pairs, k * resonance_, k * string_ring_, note_seed));
  }
}

}  // namespace tessaline_core::stream::synth
