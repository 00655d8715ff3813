/*
 * Gives the piano model its per-key physics rules: pitch, decay, hammer low-pass, partial
 * amplitudes and damper strength. A key index becomes a fundamental, the fundamental and the blow
 * become a Hammer, and rule_energy sums the excitations that this hammer gives the key's partials.
 * The Model constructor uses that sum to level the keys, so params, tuning and key_params must be
 * filled before it calls hammer. Sustain, hardness, velocity brightness and damping come from the
 * key's own record, pitch and strike position from the shared one.
 */
#include <cmath>

#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/model.hpp"
#include "tessaline-core/model/pitch.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::model {
namespace {

using util::clamp;
using util::nan_max;
using util::nan_min;

constexpr std::size_t kA4 = 48;
constexpr double kTopPartial = 16000.0;  // Hz; the rule energy counts partials up to here
// Bounds the loop in rule_energy for low keys, whose partials take long to reach kTopPartial.
constexpr std::uint64_t kMostPartials = 200;
constexpr std::array<CurvePoint, 5> kCharacterShare{{{0, 0}, {0.1, 0.1}, {0.25, 0.25}, {0.5, 1.0}, {1.0, 1.0}}};

// Octaves by which the blow's velocity moves the cutoff, under the key's brightness knob.
double velocity_lift(double brightness, double velocity) { return std::exp2(4.0 * brightness * (velocity - 0.75)); }

}  // namespace

// Key 48 sits exactly on the tuning knob under the stretch rule, where its offset is 0 cents. Key
// 60 has 0.25^2.26 * 35.7, about 1.6 cents, on top of its octave; key 0 is 19.4 cents flat. Both
// figures are for stretch 1, which also scales the offsets of the tuning table.
std::optional<double> Model::fundamental(std::size_t key) const {
  if (key >= kKeys) return std::nullopt;
  const double k = static_cast<double>(key);
  const double stretch = params.get("stretch");
  double cents;
  if (key < tuning.size()) {
    cents = tuning[key] * stretch;
  } else {
    // The stretch rule: a smooth curve, wider in the treble than in the bass.
    const double side = key < kA4 ? -19.4 : 35.7;
    cents = std::pow(std::abs((k - 48.0) / 48.0), 2.26) * side * stretch;
  }
  return params.get("tuning") * std::exp2((k - 48.0) / 12.0) * std::exp2(cents / 1200.0);
}

std::optional<double> Model::inharmonicity_of(std::size_t key) const {
  if (key >= kKeys) return std::nullopt;
  return inharmonicity(key, params.get("size"));
}

std::optional<SustainRates> Model::sustain_rates(std::size_t key, double f) const {
  if (key >= kKeys) return std::nullopt;
  const auto& p = params_of(key);
  const double k = static_cast<double>(key);
  // The floor keeps a sustain knob at zero from dividing the rates below by zero.
  const double sm = nan_max(p.get("sustain"), 0.01);
  // A smaller piano's bass rings shorter.
  const double small = 1.0 - 0.45 * (1.0 - p.get("size")) * clamp(1.0 - k / 60.0, 0.0, 1.0);
  const double base = kT60ToRate / (small * piecewise_geometric(kRingTime, k) * sm);
  // Loss that grows with the square of the frequency, so high partials die first.
  double hf = f * f * (1.0 + p.get("hf_register") * (piecewise_linear(kHighRegister, k) - 1.0)) * 4.5e-7 / sm /
              p.get("hf_sustain");
  const double ceiling = p.get("hf_ceiling");
  // Halves the loss at the ceiling frequency and levels it off beyond, where the square in hf and
  // the one in the divisor cancel. A ceiling of 0 leaves the loss unbounded.
  if (ceiling > 0.0) hf = hf / (1.0 + (f / ceiling) * (f / ceiling));
  // The key has passed the range check, so the result is never empty here.
  const double strength = *damper_strength(p.values, key);
  // The full damper takes a low partial down 60 dB in 0.9 s, higher ones faster.
  const double damper = strength > 0.0 ? (1.0 + f / 6000.0) * kT60ToRate * strength / 0.9 : 0.0;
  return SustainRates{base + hf, damper};
}

std::optional<Hammer> Model::hammer(std::size_t key, double velocity, bool soft_pedal) const {
  if (key >= kKeys) return std::nullopt;
  return hammer_of(key, velocity, soft_pedal, params_of(key).get("hardness"));
}

// Takes hardness as an argument so that a caller can try a value other than the key's own, which
// is what hammer passes. An empty fundamental doubles as the key range check.
std::optional<Hammer> Model::hammer_of(std::size_t key, double velocity, bool soft_pedal, double hardness) const {
  const auto f0 = fundamental(key);
  if (!f0) return std::nullopt;
  const double vb = params_of(key).get("velocity_brightness");
  const double uc = params.get("una_corda");
  const double tt = params.get("treble_taper");
  const double bt = params.get("bass_taper");
  const double x = static_cast<double>(key) / 87.0;
  const double y = static_cast<double>(key) / 36.0;
  // The lift is 1 at velocity 0.75 for any brightness, the velocity at which the constructor
  // levels the keys. With brightness 1 it is 2 at full velocity and 1/8 at zero.
  const double lift = velocity_lift(vb, velocity);
  const double w = (1.1 * hardness + 0.45) * (2.4 * *f0 + 350.0) * lift * (soft_pedal ? 1.0 - 0.5 * uc : 1.0);
  // The cutoff never falls far below the fundamental, however soft the blow.
  const double limit = 1.6 * *f0 * std::pow(lift, 0.25);
  // A larger exponent means a darker tone. The treble terms grow from key 0, the bass taper fades
  // out by key 36, and a softer blow or the soft pedal steepens the slope further.
  const double rolloff = 2.6 * tt * x * x * x + 1.5 * (1.0 - tt) * x * x + (2.0 + 1.2 * vb * (1.0 - velocity)) +
                         2.0 * bt * nan_max(0.0, 1.0 - y) + (soft_pedal ? uc : 0.0);
  return Hammer{nan_max(w, limit), rolloff, key};
}

double Model::excitation_at(double strike_position, double n, double f, const Hammer& h) const {
  // The strike point's notches, flattened toward the treble.
  const double x = static_cast<double>(h.key) / 87.0;
  // The floor of 0.02 keeps a partial with a node at the strike point from vanishing, such as
  // partial 8 struck at 1/8. The exponent falls from 1 at key 0 to 0.3 at key 87, which lifts that
  // floor to about 0.31.
  const double comb = std::pow(nan_max(std::abs(std::sin(util::kPi * n * strike_position)), 0.02),
                               1.0 - 0.7 * x * x);
  // The low-pass factor is one half at the cutoff whatever the rolloff, and the last factor is one
  // half at 70 Hz.
  return std::pow(n, -0.5) * comb * (1.0 / (1.0 + std::pow(f / h.cutoff, h.rolloff))) *
         (1.0 / (1.0 + (70.0 / f) * (70.0 / f)));
}

double Model::excitation(std::uint64_t n, double f, const Hammer& h) const {
  return excitation_at(params.get("strike_position"), static_cast<double>(n), f, h);
}

// Gives 0, not empty, when even the first partial lies above the limit; the constructor then
// leaves that key's gain at 1.
std::optional<double> Model::rule_energy(std::size_t key, const Hammer& h) const {
  const auto f0 = fundamental(key);
  const auto b = inharmonicity_of(key);
  if (!f0 || !b) return std::nullopt;
  const double sp = params.get("strike_position");
  double sum = 0.0;
  for (std::uint64_t i = 1; i <= kMostPartials; ++i) {
    const double n = static_cast<double>(i);
    const double f = n * *f0 * std::sqrt(1.0 + *b * n * n);
    if (f > kTopPartial) break;
    const double a = excitation_at(sp, n, f, h);
    sum += a * a;
  }
  return sum;
}

std::optional<double> damper_strength(std::span<const double> values, std::size_t key) {
  if (key >= kKeys) return std::nullopt;
  using params::Params;
  constexpr std::size_t kFirstUndamped = 68;  // F6: the top keys have no dampers unless fitted
  const bool damped = key < kFirstUndamped || Params::get_from(values, "top_dampers") >= 0.5;
  const double x = damped ? Params::get_from(values, "damper") : 0.0;
  // Squaring makes the lower part of the knob gentler: 0.5 becomes 0.25, while 0 and 1 stay.
  return Params::get_from(values, "damper_scale") >= 0.5 ? x * x : x;
}

std::pair<std::uint64_t, double> character_share(const params::Params& p) {
  const auto seed = util::sat_cast<std::uint64_t>(p.get("seed"));
  if (seed == 0) return {0, 0.0};
  const double x = clamp(p.get("character") / 100.0, 0.0, 1.0);
  // The full share is reached at half the knob: 50 gives 1.0, and 30 gives 0.25 + 0.2 * 0.75 =
  // 0.4.
  return {seed, x > 0.0 ? piecewise_linear(kCharacterShare, x) : 0.0};
}

}  // namespace tessaline_core::model
