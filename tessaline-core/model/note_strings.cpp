/*
 * Turns the rule partials into the sounding partials of each string, with one record per partial
 * or two in full quality. setup_of gathers the note-wide values, then one StringPass takes the
 * strings in order, gives each partial its tuning, envelope and phase, and appends to the note's
 * partials, groups and sources together. Its random streams run on from partial to partial, so an
 * added or dropped draw changes the values after it. Two energy sums collected on the way set a
 * last gain that offsets the strike's first fall and the bell.
 */
#include <cmath>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/movement.hpp"
#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::model::note_detail {
namespace {

using util::SplitMix64;

constexpr std::uint64_t kStringStream = 0x9e3779b9c1ed22f8ULL;

// How far the strings of a unison spread their beating along the keyboard (times unison / 1.5 Hz).
constexpr std::array<CurvePoint, 6> kBeatSpread{{{0, 0.35}, {15, 0.35}, {27, 0.5}, {39, 0.8}, {51, 1.2}, {87, 1.2}}};

// The limit at 0 is returned directly to avoid 0/0. At pi/2 the value is about 0.405.
double sinc2(double x) {
  if (2.0 * std::abs(x) <= 1e-9) return 1.0;
  const double s = std::sin(x) / x;
  return s * s;
}

// Energy of a decaying component over its first second.
double first_second(double a, double rate) {
  // The floor avoids 0/0 for a component that does not decay, whose energy then comes to about a *
  // a. At rate 1 it is 0.432 a * a.
  const double r = nan_max(rate, 1e-9);
  return a * a * (1.0 - std::exp(-2.0 * r)) / (2.0 * r);
}

// The unison's beating as it reaches one of the lowest partials.
struct Movement {
  // Weight of each string after the first against the first, 0..1.
  double beat = 0.0;
  // Brings the summed squares of the string weights to 1.
  double norm = 1.0;
  // Starting phase by string index; three entries, so at most three strings can use it.
  std::array<double, 3> start{};
};

// The soundboard's relative level at f, between its points, held in 0.15..5.
double board_level(const Soundboard& board, double f) {
  // Interpolates over log2 frequency. An empty response gives 1, which leaves both gain and decay
  // as they were.
  const auto& r = board.response;
  if (r.empty()) return 1.0;
  const double x = std::log2(nan_max(f, 25.0));
  const auto br = model::bracket_of(r.size(), [&](std::size_t i) { return r[i].log2_freq; }, x);
  const double level = r[br.lo].level + (r[br.hi].level - r[br.lo].level) * br.t;
  return clamp(level, 0.15, 5.0);
}

struct StrandValues {
  double detune_cents = 0.0;
  double pace = 0.0;  // Hz added to the second polarisation
  double ring = 1.0;  // factor on the rates
};

// A partial without a strand group, or a spread of 0, gets the neutral defaults. The rate factor
// stays within 1/4..4: spread 1 with tilt 0.5 gives about 1.68.
StrandValues strand_values(const strands::Strands& st, std::size_t i) {
  if (i >= strands::kStrands || st.spread == 0.0 || !st.group_of[i] || *st.group_of[i] >= st.groups.size()) return {};
  const auto& g = st.groups[*st.group_of[i]];
  return {g.detune * st.spread, g.pace * st.spread, std::exp2(clamp(1.5 * st.spread * g.tilt, -2.0, 2.0))};
}

// Direction of the strand's point in radians, scaled by the spread; added to the partial's phase.
double strand_angle(const strands::Strands& st, std::size_t key, std::size_t i) {
  if (i >= strands::kStrands || st.spread == 0.0) return 0.0;
  const auto p = st.point(key, i);
  return p ? st.spread * std::atan2(p->y, p->x) : 0.0;
}

// The note-wide values of the string stage.
struct StringSetup {
  double strike_gain = 1.0;  // strike_level as a gain
  std::array<double, 3> start{};
  double unison_phase = 1.0;  // share of the unison phase term (1 - unison_strike)
  double top_weight = 0.0;
  std::optional<std::array<Movement, 5>> movement;
  double beat_spread = 0.0;  // Hz
  double prompt_cap = 0.0;
  double ring_floor = 0.0;
  double coherence = 1.0;  // of the unison's phases above 600 Hz
};

StringSetup setup_of(const NoteBuild& b) {
  const auto& s = b.s;
  const auto& k = b.knobs;
  StringSetup u;
  u.strike_gain = std::pow(10.0, k.strike_level / 20.0);
  // Unmeasured notes weigh their strings equally, hence the depth of 1.
  u.start = unison_start(s.strings, s.measured ? s.beat_depth : 1.0);
  u.unison_phase = 1.0 - clamp(k.unison_strike, 0.0, 1.0);
  // Nothing up to note 74, full weight from note 80.
  u.top_weight = k.top_decay >= 0.5 ? clamp((static_cast<double>(s.note) - 74.0) / 6.0, 0.0, 1.0) : 0.0;
  if (s.measured && s.strings > 1 && k.movement_model >= 0.5) {
    std::array<Movement, 5> mv{};
    const auto& table = movement_table();
    for (std::size_t n = 1; n <= 5; ++n) {
      const double beat =
          clamp(s.beat_depth * movement_share(table, n, static_cast<double>(s.key)), 0.0, 1.0);
      // The depth differs from partial to partial, so each needs its own norm and starting phases
      // in place of the note-wide ones.
      mv[n - 1] = {beat, 1.0 / std::sqrt(static_cast<double>(s.strings - 1) * beat * beat + 1.0),
                   unison_start(s.strings, beat)};
    }
    u.movement = mv;
  }
  // In Hz: with beat_model 1 and unison 1.5, key 0 gets 0.35 and the keys from 51 up get 1.2.
  u.beat_spread = clamp(k.beat_model, 0.0, 1.0) * piecewise_linear(kBeatSpread, static_cast<double>(s.key)) *
                  k.unison / 1.5;
  // The fastest prompt allowed falls 60 dB in 0.12 s; a strike speed of 1.5 or more shortens that
  // to 0.08 s.
  u.prompt_cap = kT60ToRate / nan_max(0.12 / nan_max(s.strike_speed, 1.0), 0.08);
  // Each unit of bell halves this floor, which lets the bell's low partials ring longer.
  u.ring_floor = s.base_rate / (std::exp2(s.bell) * 1.5);
  u.coherence = sinc2(util::kPi * s.scatter);
  return u;
}

// A component's rates and aftersound level.
struct Envelope {
  double ring = 0.0;    // rate of the ring component
  double prompt = 0.0;  // rate of the prompt component
  double after = 1.0;   // level of the ring component against the prompt's
};

// The measured record's envelope, blended with the rule's by tone match.
Envelope measured_envelope(const NoteBuild& b, const StringSetup& u, const voicing::Measured& m, double f,
                           double q, const Envelope& rule, Envelope& alt) {
  // Returns the envelope to build and writes to alt the one used only for the energy comparison.
  const auto& s = b.s;
  const auto& k = b.knobs;
  const double tm = k.tone_match;
  // Held at 1 or more, so a string tuned below f0 counts as the fundamental.
  const double rho = nan_max(f / s.f0, 1.0);
  const double fr = std::pow(rho, 0.5 * std::log2(k.hf_sustain));
  // The bell slows the partials below the second and speeds up those above: at bell 1, partial 1
  // gets a factor of 2 and partial 4 one of 0.5.
  const double fq = std::pow(2.0 / rho, s.bell);
  const double sustain = fr * s.sustain_factor * fq;
  const double rm = nan_max(m.sigma_after / sustain, u.ring_floor) * q;
  // A knob value of 9.8 leaves the measured ratio unchanged.
  const double pr = k.prompt_ratio * m.prompt_ratio / 9.8;
  const double a_prompt = m.sigma_after / (fr * (k.prompt_model >= 1.5 ? 1.0 : s.sustain_factor)) * q;
  // From 0.5 up, the prompt comes from the measured rate itself, so neither the bell nor the ring
  // floor moves it; from 1.5 up the sustain factor drops out as well.
  const bool own_prompt = k.prompt_model >= 0.5;
  // The outer maximum comes last, after the cap, so that the prompt is never slower than the ring.
  const double pm = nan_max(
      nan_min(nan_min(nan_max(1.0, s.strike_speed * pr), 120.0) * (own_prompt ? a_prompt : nan_max(fq, 1.0) * rm),
              u.prompt_cap),
      rm);
  // An aftersound knob of -20 keeps the measured level. A strike above 6 dB lowers it by the
  // excess, so 9 dB takes off 3 dB, and the sum never exceeds 0 dB.
  const double lm = nan_min(k.aftersound + m.after_db + 20.0 - nan_max(s.strike_db - 6.0, 0.0), 0.0);
  // Geometric: a tone match of 0 gives the rule's value and 1 the measured one. The floors keep
  // the logarithms finite.
  const auto blend = [tm](double rule_v, double measured_v) {
    return std::exp((1.0 - tm) * std::log(nan_max(rule_v, 1e-9)) + tm * std::log(nan_max(measured_v, 1e-9)));
  };
  const Envelope out{blend(rule.ring, rm), blend(rule.prompt, pm), blend(rule.after, std::pow(10.0, lm / 20.0))};
  if (s.strike_db != 0.0 || s.bell > 0.0) {
    // The envelope without the strike's first fall and the bell, for the energy match.
    const double ra_m = nan_max(fq * m.sigma_after / sustain, s.base_rate / 1.5) * q;
    alt.ring = std::pow(rule.ring, 1.0 - tm) * std::pow(ra_m, tm);
    alt.prompt = std::pow(rule.prompt, 1.0 - tm) *
                 std::pow(nan_max(ra_m, nan_min(clamp(pr, 1.0, 40.0) * (own_prompt ? a_prompt : ra_m), 23.026)), tm);
    alt.after = std::pow(rule.after, 1.0 - tm) *
                std::pow(std::pow(10.0, nan_min(k.aftersound + m.after_db + 20.0, 0.0) / 20.0), tm);
  } else {
    // With neither strike nor bell the two envelopes agree, and string_partials then leaves out
    // its final gain.
    alt = out;
  }
  return out;
}

struct StringPass {
  NoteBuild& b;
  const StringSetup& u;
  // Both streams last for the whole note, so the second string goes on where the first stopped.
  SplitMix64 phase_stream;
  SplitMix64 strand_stream;
  std::vector<std::optional<std::pair<double, double>>> shared_pairs;  // per partial, with even_keys
  double actual = 0.0;       // energies over the first second, as built
  double alternative = 0.0;  // and without the strike's first fall and the bell

  void string(std::size_t s_index);
  double scatter_phase(std::size_t s_index, std::size_t i, double f, double beat, const std::array<double, 3>& start);
  // Appends to all three vectors at once, since an index must mean the same partial in each.
  // Partials beyond the last strand are marked kNoStrand.
  void push(const Partial& p, std::size_t i, std::uint8_t source) {
    b.spec.partials.push_back(p);
    b.spec.groups.push_back(i < strands::kStrands ? static_cast<std::uint8_t>(i) : kNoStrand);
    b.spec.sources.push_back(source);
  }
};

double StringPass::scatter_phase(std::size_t s_index, std::size_t i, double f, double beat,
                                 const std::array<double, 3>& start) {
  const auto& s = b.s;
  if (!(s.scatter > 0.0)) return 0.0;
  // The scatter grows with frequency up to 600 Hz; a partial at 150 Hz gets a quarter of the full
  // range.
  const double psi = nan_min(f / 600.0, 1.0) * kTwoPi * s.scatter;
  std::pair<double, double> pair;
  // With even_keys on, the first string to reach a partial draws the pair and the others reuse it.
  if (b.knobs.even_keys >= 0.5 && shared_pairs[i]) {
    pair = *shared_pairs[i];
  } else {
    pair.first = phase_stream.uniform();
    pair.second = strand_stream.uniform();
    if (b.knobs.even_keys >= 0.5) shared_pairs[i] = pair;
  }
  // character_share slides from the phase stream's value at 0 to the strand stream's at 1.
  double phase = (pair.first + (pair.second - pair.first) * s.character_share) * psi;
  // The first string is the reference and takes no offset. The limit on strings keeps the index
  // inside start's three entries.
  if (s_index > 0 && s.strings < 4) {
    // From 600 Hz up psi / 2 equals pi times the scatter, so the value worked out once in setup_of
    // serves.
    const double coherence = f >= 600.0 ? u.coherence : sinc2(psi / 2.0);
    const double sigma = unison_share(start[1], start[2], s.strings, beat, coherence);
    phase += sigma * u.unison_phase * start[s_index];
  }
  return phase;
}

void StringPass::string(std::size_t si) {
  const auto& s = b.s;
  const auto& k = b.knobs;
  const auto& m = b.model;
  const auto& detunes = m.unison[s.key];
  // Strings beyond the detune list sound at 0 cents.
  const double c_s = si < detunes.size() ? detunes[si] : 0.0;
  const double c_0 = detunes.empty() ? 0.0 : detunes[0];
  const double detune = std::exp2(c_s / 1200.0);
  // Measured notes favour the first string by beat_depth; otherwise the energy is split evenly,
  // 0.577 each for three strings.
  const double share = s.measured ? s.unison_norm * (si > 0 ? s.beat_depth : 1.0)
                                  : 1.0 / std::sqrt(static_cast<double>(s.strings));
  // Seeded from string, key and model but not from the note, so a key keeps the same beating at
  // each strike.
  SplitMix64 stream((static_cast<std::uint64_t>(si) << 20) ^ (static_cast<std::uint64_t>(s.key + 1) << 32) ^ m.seed ^
                    kStringStream);
  for (std::size_t i = 0; i < b.rules.size(); ++i) {
    const auto& rule = b.rules[i];
    // Partials from the fifth up share the fifth's movement.
    const Movement* mv = u.movement ? &(*u.movement)[std::min<std::size_t>(i, 4)] : nullptr;
    const double h = mv ? mv->norm * (si > 0 ? mv->beat : 1.0) : share;
    const double beat = mv ? mv->beat : (s.measured ? s.beat_depth : 1.0);
    const auto& start = mv ? mv->start : u.start;
    double g = rule.excitation * s.level * h;
    // A partial too quiet to build still uses up the two draws made below, so the partials after
    // it keep their tuning at any velocity.
    if (!(g >= kQuiet)) {
      stream.next();
      stream.next();
      continue;
    }
    const StrandValues sv = strand_values(m.strands, i);
    double f = rule.freq * detune * std::exp2(sv.detune_cents / 1200.0);
    const double r = 0.5 + stream.uniform();
    const double v2 = stream.uniform();
    if (si > 0 && u.beat_spread > 0.0) {
      // A string tuned close to the first beats against it at least 0.5 to 1.5 times the spread.
      const double f1 = rule.freq * std::exp2((sv.detune_cents + c_0) / 1200.0);
      // The string moves to the side it is already tuned to, and v2 decides when both tunings are
      // equal. A sharper string at 440.3 Hz against 440 Hz, with r 1 and a spread of 0.8, goes to
      // 440.8 Hz.
      const double d = c_s != c_0 ? (c_s > c_0 ? 1.0 : -1.0) : (v2 < 0.5 ? -1.0 : 1.0);
      if (r * u.beat_spread > std::abs(f - f1)) f = f1 + r * u.beat_spread * d;
    }
    const auto& slot = i < b.slots.size() ? b.slots[i] : std::optional<voicing::Measured>{};
    double p = s.prompt;
    // Only partials without a measured record are coloured by the soundboard: a strong board makes
    // them louder and their prompt faster.
    if (!slot && s.irregularity > 0.0) {
      const double board = board_level(m.soundboard, f);
      g *= std::pow(board, 0.7 * s.irregularity);
      p = 1.0 + (s.prompt - 1.0) * std::pow(board, 1.6 * s.irregularity);
    }
    const auto loss = [&](double c) { return ceiling_loss(s.hf_loss, f, c); };
    const double q = sv.ring;
    const double full_rate = (loss(k.hf_ceiling) + s.base_rate) * q;
    // The ring uses the key's own tapered ceiling, the prompt the knob's. The prompt mix is the
    // one used for the strike's losses, times the strand factor.
    const Envelope rule_env{(loss(s.ceiling) + s.base_rate) * q,
                            ((p - 1.0) * s.base_rate * q + full_rate) * s.stage_mix + p * full_rate * (1.0 - s.stage_mix),
                            s.after_gain};
    Envelope env = rule_env, alt = rule_env;
    if (slot) env = measured_envelope(b, u, *slot, f, q, rule_env, alt);
    if (u.top_weight > 0.0 && f > 4000.0) {
      // The top keys' highest partials die quickly, whatever was measured.
      const double t = nan_min((f - 4000.0) / 1000.0, 1.0) * u.top_weight;
      // At full weight a partial at 4500 Hz gets rates of at least 1.5 and 3.3 and an aftersound
      // of at most -12.5 dB; from 5000 Hz up the limits are 3, 6.6 and -25 dB.
      env.ring = nan_max(env.ring, 3.0 * t);
      env.prompt = nan_max(env.prompt, 6.6 * t);
      env.after = nan_min(env.after, std::pow(10.0, -25.0 * t / 20.0));
    }
    // Splits g over prompt and ring so that their squares sum to g * g; an aftersound of 1 gives
    // each 0.707 g.
    const double a = slot ? g / std::sqrt(env.after * env.after + 1.0) : g;
    const double dr = damper_rate(s, f);
    const double u1 = b.note_stream.uniform();
    const double phase = 0.2 * u1 + rule.strike_phase + strand_angle(m.strands, s.key, i) +
                         scatter_phase(si, i, f, beat, start);
    // Dividing by h takes the string's share back out, with the boost limited to 1.8.
    if (si == 0 && i + 1 < b.first.size()) b.first[i + 1] = {f, nan_min(1.0 / h, 1.8) * a, env.prompt};
    const auto source = static_cast<std::uint8_t>(2 * si + 1);
    if (b.opts.full) {
      // This draw is dropped on purpose of position: u2 and u3 are the third and fourth values for
      // each partial.
      b.note_stream.next();
      const double u2 = b.note_stream.uniform();
      const double u3 = b.note_stream.uniform();
      // The string's second polarisation, a hair apart and with the ring decay.
      const double apart = k.polarization / 0.69 * (u2 - 0.5) * 4e-4 * (1.0 - nan_min(s.bell, 1.0));
      // strike_gain acts on the prompt record alone, which changes the attack against the ring.
      push({f, u.strike_gain * a, env.prompt, dr, phase}, i, source);
      push({sv.pace + f * (1.0 + apart), a * env.after, env.ring, dr, phase + u3}, i, source + 1);
    } else {
      // A single record has to stand for both decays, so it takes the square root of the prompt
      // ratio: 9 counts as 3.
      const double sp = std::sqrt(p);
      const double rate = ((sp - 1.0) * s.base_rate * q + full_rate) * s.stage_mix + sp * full_rate * (1.0 - s.stage_mix);
      push({f, a, rate, dr, phase}, i, source);
    }
    // Both sums leave out strike_gain and the damper, so the final gain does not undo them.
    actual += first_second(a, env.prompt) + first_second(a * env.after, env.ring);
    const double a2 = g / std::sqrt(alt.after * alt.after + 1.0);
    alternative += first_second(a2, alt.prompt) + first_second(a2 * alt.after, alt.ring);
  }
}

}  // namespace

// The streams and energy sums live in one pass object shared by all strings, so the strings must
// run in order.
void string_partials(NoteBuild& b) {
  const StringSetup u = setup_of(b);
  b.first.assign(b.opts.count + 1, FirstString{});
  StringPass pass{b, u, SplitMix64(b.s.phase_seed), SplitMix64(b.s.strand_seed), {}};
  pass.shared_pairs.assign(b.rules.size(), std::nullopt);
  const std::size_t per_string = b.rules.size() * (b.opts.full ? 2 : 1);
  b.spec.partials.reserve(per_string * b.s.strings + 64);
  for (std::size_t si = 0; si < b.s.strings; ++si) pass.string(si);
  // The strike's first fall and the bell keep the energy the note would have without them.
  if ((b.s.strike_db != 0.0 || b.s.bell > 0.0) && pass.actual > 0.0) {
    // Amplitude goes with the square root of energy: an alternative four times the actual asks for
    // a gain of 2, and nine times is held at 2.5.
    const double g = clamp(std::sqrt(pass.alternative / pass.actual), 0.6, 2.5);
    // Only string partials are in the list at this point; the phantom, transient and ping partials
    // come later and keep their level.
    for (auto& p : b.spec.partials) p.amp *= g;
  }
}

}  // namespace tessaline_core::model::note_detail
