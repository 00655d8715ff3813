/*
 * Lists a note's rule partials with their frequency, excitation and strike phase, and sets the
 * hammer's mass factor and contact time. A simulated hammer strike, kept in the model's strike
 * cache, is blended into the model's own excitation rule as far as hammer_model asks. The note
 * settings must be in place first, since the frequencies, losses and cache key all come from them.
 */
#include <bit>
#include <cmath>
#include <memory>

#include "tessaline-core/model/hammer.hpp"
#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model::note_detail {
namespace {

// The strike's spectral tilt along the keyboard: an exponent of the partial ratio.
constexpr std::array<CurvePoint, 6> kTilt{{{0, 0.8}, {30, 0.383}, {36, 0.21}, {50, 0}, {60, -0.676}, {87, -3.8}}};

hammer::StrikeInput strike_input(const NoteBuild& b, const std::vector<double>& freqs,
                                 const std::vector<double>& losses) {
  const auto& s = b.s;
  const auto& k = b.knobs;
  hammer::StrikeInput in;
  in.freqs = freqs;
  in.losses = losses;
  in.f0 = s.f0;
  in.key = s.key;
  in.position = k.strike_position;
  // The soft pedal shifts the action so that the hammer misses one string.
  in.strings = strings_of(s.key) - (s.soft && k.una_corda > 0.0 && s.key > 7 ? 1 : 0);
  // Runs from 0.4 at velocity fraction 0 to 4.8 at full velocity.
  in.speed = 0.4 * std::pow(12.0, s.vel_frac);
  // Hardness 0.5 is neutral, 1 makes the felt ten times stiffer and 0 ten times softer; a full una
  // corda multiplies it by 0.4.
  in.felt = std::pow(10.0, 2.0 * (k.hardness - 0.5)) * (s.soft ? 1.0 - 0.6 * k.una_corda : 1.0);
  in.exponent_offset = k.velocity_brightness - 0.6;
  // The hammer's weight does not enter the simulation; it acts later, through b.mass.
  in.mass_factor = 1.0;
  return in;
}

// The simulated felt hammer's amplitudes, tilted and matched in energy to the rule's, with its
// phases; empty when no partial fits under the top frequency.
std::vector<std::pair<double, double>> compute_spectrum(const NoteBuild& b) {
  const auto& s = b.s;
  std::vector<double> freqs, losses;
  for (std::size_t n = 1; n <= b.opts.count; ++n) {
    const double f = b.partial_freq(n);
    // Written as a negation so that a NaN frequency ends the loop too.
    if (!(f <= s.max_freq)) break;
    freqs.push_back(f);
    const double h = ceiling_loss(s.hf_loss, f, b.knobs.hf_ceiling);
    // Blends two prompt rates by stage_mix: one speeds up only the base rate, the other the
    // high-frequency loss as well. At prompt 1 both equal h plus base_rate.
    losses.push_back((h + s.base_rate * s.prompt) * s.stage_mix + (s.base_rate + h) * s.prompt * (1.0 - s.stage_mix));
  }
  std::vector<std::pair<double, double>> out;
  if (freqs.empty()) return out;
  const auto strike = hammer::strike(strike_input(b, freqs, losses), b.model.rate);
  double tilt = piecewise_linear(kTilt, static_cast<double>(s.key));
  if (b.knobs.hf_ceiling > 0.0) tilt += 0.6 * clamp((static_cast<double>(s.key) - 50.0) / 37.0, 0.0, 1.0);
  const std::size_t m = std::min(freqs.size(), strike.amps.size());
  std::vector<double> amps(m);
  double e_strike = 0.0, e_rule = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double f = freqs[i];
    // The divisor thins out the deep bass: a partial at 70 Hz is halved, one at 700 Hz loses about
    // 1%.
    amps[i] = std::pow(f / s.f0, tilt) / (1.0 + (70.0 / f) * (70.0 / f)) * strike.amps[i];
    e_strike += amps[i] * amps[i];
  }
  for (std::size_t i = 0; i < freqs.size(); ++i) {
    const double e = b.model.excitation(i + 1, freqs[i], s.hammer);
    e_rule += e * e;
  }
  // A silent strike gives 0 instead of a division by zero.
  const double scale = e_strike > 0.0 ? std::sqrt(e_rule / e_strike) : 0.0;
  const std::size_t pairs = std::min(m, strike.phases.size());
  out.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) out.emplace_back(amps[i] * scale, strike.phases[i]);
  return out;
}

// Null when hammer_model is 0, which leaves rule_partials with the rule excitation alone.
StrikeSpectrum strike_spectrum(const NoteBuild& b) {
  if (!(b.knobs.hammer_model > 0.0)) return nullptr;
  // The partial count belongs to the key because a 24-partial spectrum cannot serve a note that
  // wants 160.
  const StrikeKey key{b.s.key, std::bit_cast<std::uint64_t>(static_cast<double>(b.s.vel)), b.s.soft, b.opts.count};
  if (auto hit = b.model.strike_cache.find(key)) return hit;
  // Computed outside the lock: two threads may both compute it; the later insert wins.
  auto spectrum = std::make_shared<const std::vector<std::pair<double, double>>>(compute_spectrum(b));
  b.model.strike_cache.insert(key, spectrum);
  return spectrum;
}

}  // namespace

// Stiffness stretches the upper partials: with B = 0.0004, partial 10 lies at 10.198 times f0.
double NoteBuild::partial_freq(std::size_t n) const noexcept {
  const double x = static_cast<double>(n);
  return x * s.f0 * std::sqrt(1.0 + s.inharm * x * x);
}

void rule_partials(NoteBuild& b) {
  const auto& s = b.s;
  const double hm = b.knobs.hammer_model;
  const StrikeSpectrum spectrum = strike_spectrum(b);
  // A weight of 4 gives a factor of 2.
  b.mass = b.knobs.build_model >= 0.5 ? std::sqrt(nan_max(b.knobs.hammer_weight, 0.1)) : 1.0;
  b.rules.clear();
  b.rules.reserve(b.opts.count);
  for (std::size_t n = 1; n <= b.opts.count; ++n) {
    const double f = b.partial_freq(n);
    if (!(f <= s.max_freq)) break;
    double e = b.model.excitation(n, f, s.hammer);
    double phase = 0.0;
    // Partials past the end of the spectrum keep the rule excitation and a phase of 0.
    if (spectrum && n <= spectrum->size()) {
      // With hammer_model 0.5, an amplitude of 0.04 and a rule value of 0.01 blend to 0.02. The
      // floors keep the logarithms finite.
      const auto [amp, strike_phase] = (*spectrum)[n - 1];
      // A geometric blend of the simulated and the rule excitation.
      e = std::exp(hm * std::log(nan_max(amp, 1e-30)) + (1.0 - hm) * std::log(nan_max(e, 1e-30)));
      phase = strike_phase * hm;
    }
    b.rules.push_back({f, e, phase});
  }
  // Note 21 gets 5 ms at velocity fraction 0 and 3 ms at full velocity, and the time halves every
  // 32 semitones.
  b.attack = (1.25 - 0.5 * s.vel_frac) * 0.004 * std::exp2(-(static_cast<double>(s.note) - 21.0) / 32.0);
}

}  // namespace tessaline_core::model::note_detail
