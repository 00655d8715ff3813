// Segment rendering: every sounding voice over one stretch of the block, shaped (landing level,
// fade, onset, strike noise, residual, thump) and mixed into the dry, body-send, knock and trim
// buffers; finished voices retire; a pedal lift rings the strings. Engine thread; allocates and
// frees nothing (the rings' lists, the landing ramps and the spare voices were sized with the
// engine).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tessaline-core/stream/synth/clock.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::stream::synth {

namespace {

// Group steps are recomputed where a voice's age is a multiple of this, and render_partials cuts
// its pieces there: a voice of age 500 rendering 64 samples does 12, then 52.
constexpr std::uint64_t kGroupStep = 512;
// One-sided partials join their channel with this gain. The half-sum in mix_voice then sends
// 0.7071 of them to the body, the same factor trim_copy applies.
constexpr float kRoot2 = 1.4142135f;

std::span<float> first(std::vector<float>& b, std::size_t n) { return {b.data(), n}; }

}  // namespace

// land_gains_of_segment lists landing voices in voice order and skips the same late starters as
// this loop, so one cursor is enough to match ramps to voices.
void SynthEngine::render_segment(std::size_t from, std::size_t to) {
  land_gains_of_segment(from, to);
  std::size_t next = 0, filled = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    const std::size_t s0 = std::max<std::size_t>(from, static_cast<std::size_t>(v.offset));
    if (to <= s0) continue;
    const float* ramp = nullptr;
    float g0 = v.gain;
    if (next < landings_.size() && landings_[next].voice == i) {
      if (next == filled) filled = fill_landings(next);
      ramp = ramp_values_.data() + landings_[next].offset;
      // fill_landings has already moved v.gain to the level at the segment's end, so the starting
      // level comes from the landing record.
      g0 = landings_[next].start_gain;
      ++next;
    }
    render_voice(v, s0, to - s0, ramp, g0);
  }
  // Retiring waits for the loop's end because it reorders voices_, while landings_ refers to
  // voices by index. The bank follows because a pedal lift found in render_voice feeds it.
  retire_voices();
  if (bank_) render_bank(from, to);
}

void SynthEngine::render_bank(std::size_t from, std::size_t to) noexcept {
  const bool timing = measuring();
  const std::uint64_t t0 = timing ? now_ns() : 0;
  bank_->render({dampers_, damper_drop_gain_, slew_70ms_, stereo_spread_ > 0.0 && resonance_model_}, from, to, ring_[0],
                ring_[1]);
  if (timing) parts_.segment_ns += since(t0, now_ns());
}

// Turns the voice's leading partials into inputs for a string excitation. A step is one sample's
// rotation and decay: its angle gives the frequency, and minus the log of its magnitude times the
// sample rate gives the decay per second, about 4.8 for 0.9999 at 48000 Hz. Call it before
// lift_seen is updated, as the rise is measured from there.
void SynthEngine::ring_on_lift(const Voice& v, float lift, float g0) {
  sympathetic::RingScratch& s = ring_scratch_;
  s.inputs.clear();
  for (const Osc& o : std::span(v.oscs).first(std::min(v.oscs.size(), kStrikePartials))) {
    const double freq = std::atan2(o.step_free.im, o.step_free.re) * sample_rate_ / util::kTwoPi;
    const double amp = magnitude(o.z) * v.fade * g0;
    const double decay = -std::log(magnitude(o.step_free)) * sample_rate_;
    s.inputs.push_back({freq, amp, decay, std::atan2(o.z.im, o.z.re)});
  }
  sympathetic::drives(s);
  const double rise = static_cast<double>(lift - v.lift_seen) * resonance_;
  bank_->table().ring(v.key, weight_rule(0.0, rise, 0.0), ring_cutoff_hz_, s);
  ring_strings(*bank_, s.rings, dampers_, placement());
}

void SynthEngine::land_gains_of_segment(std::size_t from, std::size_t to) {
  landings_.clear();
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    const std::size_t s0 = std::max<std::size_t>(from, static_cast<std::size_t>(v.offset));
    if (to <= s0) continue;
    if (v.key >= model::kKeys) std::abort();
    // Damper drop: a rise of the engagement lowers the level the voice lands on.
    const float df = static_cast<float>(dampers_.damp(v.key));
    // damp_seen only goes up here, so a damper that lifts and falls back lowers the level no
    // further. Splitting a rise changes nothing: with a drop gain of 0.25 and v.damper 1, two
    // rises of 0.5 each multiply by 0.5.
    if (df > v.damp_seen) {
      v.gain_target *= std::pow(damper_drop_gain_, (df - v.damp_seen) * v.damper);
      v.damp_seen = df;
    }
    if (!(v.gain == v.gain_target)) landings_.push_back({i, to - s0, 0, v.gain});
  }
}

// Starts at the first unfilled landing and returns the index just past the run, where
// render_segment will need the next refill. Three voices of 64 samples get offsets 0, 64 and 128.
std::size_t SynthEngine::fill_landings(std::size_t j) {
  // A run of up to eight landing voices of one length fills its ramps together on the vector
  // path; the ramps are the same recurrence either way. A voice reads only its own ramp, so the
  // run's ramps can wait until its first voice renders, and the next run reuses the storage.
  const bool grouped = vector_kernels();
  std::size_t end = j + 1;
  while (grouped && end < landings_.size() && end - j < 8 && landings_[end].n == landings_[j].n) ++end;
  const std::size_t m = landings_[j].n;
  std::array<float, 8> gains{}, targets{};
  for (std::size_t g = j; g < end; ++g) {
    gains[g - j] = voices_[landings_[g].voice].gain;
    targets[g - j] = voices_[landings_[g].voice].gain_target;
    landings_[g].offset = (g - j) * m;
  }
  const std::span<float> out(ramp_values_.data(), (end - j) * m);
  if (end - j > 1) {
    land_gains(gains.data(), targets.data(), slew_70ms_, out, m);
  } else {
    detail::land_gains_portable(gains.data(), targets.data(), slew_70ms_, out, m);
  }
  for (std::size_t g = j; g < end; ++g) {
    Voice& v = voices_[landings_[g].voice];
    v.gain = gains[g - j];
    // For a target of 0.5 the gain snaps once it is within 0.00005. The exact comparison in
    // land_gains_of_segment relies on this to stop asking for ramps.
    if (std::fabs(v.gain - v.gain_target) < 1e-4f * v.gain_target) v.gain = v.gain_target;
  }
  return end;
}

// Renders one voice into scratch and mixes it. knock_mic_ holds the mono or left signal, voice_b_
// the right, voice_c_ and voice_d_ the left-only and right-only partials. The steps read v.age as
// the age at the first sample, so it advances last.
void SynthEngine::render_voice(Voice& v, std::size_t s0, std::size_t n, const float* ramp, float g0) {
  std::fill_n(knock_mic_.begin(), n, 0.0f);
  const double d = dampers_.damp(v.key);
  const float lift = static_cast<float>(1.0 - pedal_damping(dampers_.sustain));
  // Small rises add up: a lift of 0.06 does nothing, and at 0.12 the strings ring for the whole
  // 0.12. lift_seen moves even when resonance is off, so an old lift does not ring later.
  if (lift > v.lift_seen + 0.1f) {
    if (bank_ && resonance_model_ && resonance_ > 0.0) ring_on_lift(v, lift, g0);
    v.lift_seen = lift;
  }
  if (v.stereo) {
    for (auto* b : {&voice_b_, &voice_c_, &voice_d_}) std::fill_n(b->begin(), n, 0.0f);
  }
  if (v.trim) std::fill_n(trim_scratch_.begin(), n, 0.0f);

  render_partials(v, n, d);
  drop_quiet(v);

  // Under a fully engaged damper, a voice that falls below a fraction of its own peak starts to
  // fade out: with a floor of 0.001 and a peak of 0.5, below 0.0005.
  if (release_floor_ > 0.0f && v.fade_target != 0.0f) {
    double sum = 0.0;
    for (const Osc& o : v.oscs) sum += norm(o.z);
    const float level = static_cast<float>(std::sqrt(sum)) * g0;
    v.peak = std::fmax(v.peak, level);
    if (d >= 0.999 && level < v.peak * release_floor_) v.fade_target = 0.0f;
  }
  if (v.stereo) {
    for (std::size_t k = 0; k < n; ++k) {
      knock_mic_[k] += kRoot2 * voice_c_[k];
      voice_b_[k] += kRoot2 * voice_d_[k];
    }
  }
  level_and_fade(v, n, ramp);
  if (v.age < std::max(v.fade_in_len, v.rise_len)) onset(v, s0, n);
  strike_sounds(v, s0, n);
  mix_voice(v, s0, n);
  v.age += n;
}

// Grouped partials go piece by piece because their step changes at each multiple of kGroupStep.
// Ungrouped ones need no cuts and follow in one call over all n samples.
void SynthEngine::render_partials(Voice& v, std::size_t n, double d) {
  if (v.wobble == 2) {
    render_oscs(v, 0, n, d, Which::All);
    return;
  }
  std::size_t k = 0;
  while (k < n) {
    const std::uint64_t age = v.age + k;
    const std::uint64_t into = age % kGroupStep;
    const std::uint64_t span = kGroupStep - into;
    // targets_ready makes the first piece compute its steps even when the voice does not begin on
    // a multiple.
    if (into == 0 || v.targets_ready == 0) {
      group_targets(v, span, static_cast<double>(age + span) / sample_rate_, sample_rate_);
    }
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n - k, span));
    render_oscs(v, k, m, d, Which::Grouped);
    // A piece that reaches the multiple takes the target itself, which discards rounding error. A
    // shorter one advances the gain by its share: halfway through a glide from 1 to 0.5 it stands
    // at about 0.707.
    if (m == span) {
      v.group_gain = v.group_target;
    } else {
      for (std::size_t g = 0; g < kGroups; ++g) {
        v.group_gain[g] *= std::pow(magnitude(v.group_step[g]), static_cast<double>(m));
      }
    }
    k += m;
  }
  render_oscs(v, 0, n, d, Which::Loose);
}

// Adds the selected oscillators to the scratch buffers, up to four per kernel call. Neighbours
// among them form a pair if they sound in the same channels. The kernels advance the copies in
// PairMember, so the end states must be written back to the oscillators after each call.
void SynthEngine::render_oscs(Voice& v, std::size_t at, std::size_t m, double d, Which which) {
  const auto a = std::span<float>(knock_mic_).subspan(at, m);
  const auto b = std::span<float>(voice_b_).subspan(at, m);
  const auto c = std::span<float>(voice_c_).subspan(at, m);
  const auto dd = std::span<float>(voice_d_).subspan(at, m);
  const auto t = std::span<float>(trim_scratch_).subspan(at, m);
  const bool pairs = vector_kernels();
  auto takes = [&](const Osc& o) {
    switch (which) {
      case Which::All: return true;
      case Which::Grouped:
        if (o.group != kNoGroup && o.group >= kGroups) std::abort();  // index out of range
        return o.group < kGroups;
      case Which::Loose: return o.group == kNoGroup;
    }
    return false;
  };
  auto step_of = [&](Osc& o) {
    const Complex base = o.base_step(d);
    return which == Which::Grouped ? mul(base, v.group_step[o.group]) : base;
  };
  // Where a stereo voice's oscillator sounds, and with which weights as a pair member.
  auto target = [&](const Osc& o, float& w, float& u, float& vv) -> std::pair<std::span<float>, bool> {
    w = 1.0f;
    u = 0.0f;
    vv = 0.0f;
    if (!v.stereo) return {a, false};
    switch (out_class(o)) {
      case OutClass::Left: return {c, false};
      case OutClass::Right: return {dd, false};
      case OutClass::Both:
        w = o.weight_left;
        u = o.weight_right;
        vv = o.weight_quad;
        return {a, true};
    }
    return {a, false};
  };

  // A pair waits for the next one with the same target and both go in one call, which gives
  // the bits of one after the other; anything else written there first sends it alone.
  struct Held {
    Osc* o = nullptr;
    Osc* q = nullptr;
    PairMember pa, pb;
    float* buf = nullptr;
    bool stereo = false;
  } held;
  // The trim copies likewise go two a call into their own buffer.
  PairMember trim_held;
  bool trimming = false;
  auto trim = [&](Osc& x, Complex sx) {
    if (x.trim_gain == 0.0f) return;
    // The copy starts from the oscillator's present state, so trim must run before that oscillator
    // is advanced. The copy's own end state is dropped.
    PairMember copy = trim_copy(x, sx, v.stereo, m);
    if (trimming) {
      add_osc_two(trim_held, copy, t);
    } else {
      trim_held = copy;
    }
    trimming = !trimming;
  };
  auto release = [&] {
    if (held.o == nullptr) return;
    add_osc_pair(held.pa, held.pb, held.stereo, {held.buf, m}, b);
    held.o->z = held.pa.z;
    held.q->z = held.pb.z;
    held.o = nullptr;
  };
  std::vector<Osc>& oscs = v.oscs;
  for (std::size_t i = 0; i < oscs.size(); ++i) {
    Osc& o = oscs[i];
    if (!takes(o)) continue;
    const Complex s = step_of(o);
    trim(o, s);
    std::size_t j = i + 1;
    if (pairs) {
      while (j < oscs.size() && !takes(oscs[j])) ++j;
    }
    // A neighbour of another output class stays unclaimed and is tried again as the first of its
    // own pair.
    if (pairs && j < oscs.size() && (!v.stereo || out_class(oscs[j]) == out_class(o))) {
      Osc& q = oscs[j];
      const Complex sq = step_of(q);
      trim(q, sq);
      PairMember pa{o.z, s, o.powers(s, m)}, pb{q.z, sq, q.powers(sq, m)};
      const auto [buf, stereo] = target(o, pa.w, pa.u, pa.v);
      (void)target(q, pb.w, pb.u, pb.v);
      if (held.o != nullptr && held.buf == buf.data() && held.stereo == stereo) {
        add_osc_two_pairs(held.pa, held.pb, pa, pb, stereo, buf, b);
        held.o->z = held.pa.z;
        held.q->z = held.pb.z;
        held.o = nullptr;
        o.z = pa.z;
        q.z = pb.z;
      } else {
        release();
        held = {&o, &q, pa, pb, buf.data(), stereo};
      }
      i = j;
      continue;
    }
    release();
    run_osc(o, s, v.stereo, a, b, c, dd);
  }
  release();
  if (trimming) (void)add_osc(trim_held.z, trim_held.s, trim_held.p, t);
}

// Compacts in place, keeping the order. The limit applies to the squared magnitude, so partials
// under 1e-6 go. A NaN fails that comparison and stays, but it sets broken, and retire_voices
// drops the whole voice.
void SynthEngine::drop_quiet(Voice& v) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < v.oscs.size(); ++i) {
    const double e = norm(v.oscs[i].z);
    if (!std::isfinite(e)) v.broken = true;
    if (e < 1e-12) continue;
    if (kept != i) v.oscs[kept] = v.oscs[i];
    ++kept;
  }
  v.oscs.resize(kept);
}

void SynthEngine::level_and_fade(Voice& v, std::size_t n, const float* ramp) noexcept {
  // The channels the voice uses, each scaled on its own so that the loops stay plain.
  std::array<float*, 3> outs{};
  std::size_t count = 0;
  outs[count++] = knock_mic_.data();
  if (v.stereo) outs[count++] = voice_b_.data();
  if (v.trim) outs[count++] = trim_scratch_.data();
  auto by_ramp = [&](const float* r) {
    for (std::size_t c = 0; c < count; ++c) {
      float* __restrict x = outs[c];
      for (std::size_t k = 0; k < n; ++k) x[k] *= r[k];
    }
  };
  auto by_gain = [&](float g) {
    for (std::size_t c = 0; c < count; ++c) {
      float* x = outs[c];
      for (std::size_t k = 0; k < n; ++k) x[k] *= g;
    }
  };
  if (ramp != nullptr) {
    by_ramp(ramp);
  } else if (v.gain != 1.0f) {
    by_gain(v.gain);
  }
  if (v.fade != v.fade_target) {
    for (std::size_t k = 0; k < n; ++k) {
      v.fade = v.fade + slew_8ms_ * (v.fade_target - v.fade);
      fade_ramp_[k] = v.fade;
    }
    by_ramp(fade_ramp_.data());
    // The tolerance is absolute since the target may be 0, where a relative one would shrink to
    // nothing. Clearing the oscillators lets the voice retire once its strike sounds are over.
    if (std::fabs(v.fade - v.fade_target) < 1e-4f) {
      v.fade = v.fade_target;
      if (v.fade_target == 0.0f) v.oscs.clear();
    }
  } else if (v.fade != 1.0f) {
    by_gain(v.fade);
  }
}

// Shapes the attack with a raised cosine, an exponential rise, or their product where they
// overlap. Halfway through a fade-in alone the factor is 0.5. The knock is taken from the signal
// before this scaling.
void SynthEngine::onset(Voice& v, std::size_t s0, std::size_t n) noexcept {
  float* a = knock_mic_.data();
  float* b = voice_b_.data();
  float* tr = trim_scratch_.data();
  const double fade_in = static_cast<double>(v.fade_in_len), rise = static_cast<double>(v.rise_len);
  const double window = static_cast<double>(v.knock_window);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(v.age + k);
    double e = 1.0;
    if (t < fade_in) {
      e = 0.5 - 0.5 * std::cos(util::kPi * t / fade_in);
      if (t < rise) e *= 1.0 - std::exp(-t / v.rise_tau);
    } else if (t < rise) {
      e = 1.0 - std::exp(-t / v.rise_tau);
    }
    if (v.knock_send > 0.0f) {
      const double w = t < window ? 0.5 - 0.5 * std::cos(util::kPi * t / window) : 1.0;
      const double x = v.stereo ? (a[k] + b[k]) * 0.5f : a[k];
      // The knock weight is the smaller of a decaying burst and the part the envelope still holds
      // back, so it reaches zero as e catches up with w.
      knock_[s0 + k] += static_cast<float>(x * (v.knock_send * 0.5f) *
                                            std::fmin(std::exp(-t / v.knock_tau) * w, std::fmax(w - e, 0.0)));
    }
    const float ef = static_cast<float>(e);
    a[k] *= ef;
    if (v.stereo) b[k] *= ef;
    if (v.trim) tr[k] *= ef;
  }
}

void SynthEngine::strike_sounds(Voice& v, std::size_t s0, std::size_t n) noexcept {
  float* a = knock_mic_.data();
  float* b = voice_b_.data();
  if (v.noise && v.age < v.noise->len) {
    if (v.stereo) {
      // One burst serves both sides: a second call to add would advance the generator and give the
      // right side different noise. voice_c_ is free again, as its partials were already folded
      // into knock_mic_.
      std::fill_n(voice_c_.begin(), n, 0.0f);
      v.noise->add(first(voice_c_, n), v.age, sample_rate_);
      for (std::size_t k = 0; k < n; ++k) {
        a[k] += voice_c_[k];
        b[k] += voice_c_[k];
      }
    } else {
      v.noise->add(first(knock_mic_, n), v.age, sample_rate_);
    }
  }
  if (v.age < v.residual.size()) {
    const std::vector<float>& r1 = v.residual;
    const std::vector<float>& r2 = v.stereo && !v.residual_right.empty() ? v.residual_right : v.residual;
    const float s = tone_match_;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t t = v.age + k;
      if (t >= r1.size() || t >= r2.size()) break;
      // At a tone_match_ of 0.25, three quarters of the residual go through the voice's channels
      // and so also feed the body. The rest goes straight to the dry output with the same pan,
      // which keeps the dry sum unchanged.
      a[k] += (1.0f - s) * r1[t];
      if (v.stereo) b[k] += (1.0f - s) * r2[t];
      dry_[0][s0 + k] += r1[t] * s * v.pan[0];
      dry_[1][s0 + k] += s * r2[t] * v.pan[1];
    }
  }
  const double len = static_cast<double>(v.thump_len);
  // Half a sine over thump_len, peaking at thump_amp in the middle. A length of 0 skips the loop
  // and with it the division.
  for (std::size_t k = 0; k < n && v.age + k < v.thump_len; ++k) {
    knock_[s0 + k] += static_cast<float>(v.thump_amp * std::sin(util::kPi * static_cast<double>(v.age + k) / len));
  }
}

void SynthEngine::mix_voice(const Voice& v, std::size_t s0, std::size_t n) noexcept {
  // Distinct buffers, gains in locals: the loops vectorise.
  const float* __restrict a = knock_mic_.data();
  const float* __restrict b = voice_b_.data();
  float* __restrict dl = dry_[0].data() + s0;
  float* __restrict dr = dry_[1].data() + s0;
  float* __restrict send = body_send_.data() + s0;
  const float pl = v.pan[0], pr = v.pan[1];
  if (v.stereo) {
    for (std::size_t k = 0; k < n; ++k) {
      dl[k] += a[k] * pl;
      dr[k] += b[k] * pr;
      send[k] += (a[k] + b[k]) * 0.5f;
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      dl[k] += a[k] * pl;
      dr[k] += a[k] * pr;
      send[k] += a[k];
    }
  }
  if (v.trim) {
    float* __restrict trim = body_trim_.data() + s0;
    const float* __restrict t = trim_scratch_.data();
    for (std::size_t k = 0; k < n; ++k) trim[k] += t[k];
  }
}

// Swapping keeps the survivors in order and the storage of the finished voices intact: with B
// done, A B C becomes A C B, and B moves to spare_.
void SynthEngine::retire_voices() noexcept {
  auto finished = [](const Voice& v) {
    if (v.broken || v.age >= v.max_age) return true;
    return v.oscs.empty() && (!v.noise || v.age >= v.noise->len) && v.age >= v.thump_len &&
           v.age >= v.residual.size();
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    if (finished(voices_[i])) continue;
    if (kept != i) std::swap(voices_[kept], voices_[i]);
    ++kept;
  }
  // The finished voices now stand at the end; their storage waits for the next key-downs.
  while (voices_.size() > kept) {
    spare_.push_back(std::move(voices_.back()));
    voices_.pop_back();
  }
}

}  // namespace tessaline_core::stream::synth
