#include "tessaline-core/model/model.hpp"

#include <cmath>

#include "tessaline-core/model/character.hpp"
#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/pitch.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::model {
namespace {

using params::Params;
using util::sat_cast;

constexpr std::uint64_t kAgeStream = 0x9e37df5972550242ULL;
constexpr std::uint64_t kUnisonStream = 0x9e3779b97f4a7c15ULL;

// No knob reaches the model as a NaN or an infinity: a NaN reads as the knob's default, an
// infinity as the end of its range, and a NaN curve bar as no offset. Finite values outside a
// knob's range are used as they are.
Params finite_knobs(Params p) {
  const auto cat = params::catalogue();
  for (std::size_t i = 0; i < p.values.size() && i < cat.size(); ++i) {
    double& v = p.values[i];
    if (std::isnan(v)) v = cat[i].default_value;
    else if (std::isinf(v)) v = v > 0 ? cat[i].max : cat[i].min;
  }
  for (auto& [index, bars] : p.curves)
    for (double& b : bars)
      if (std::isnan(b)) b = 0.0;
  return p;
}

std::uint64_t seed_knob(const Params& p, std::string_view name) { return sat_cast<std::uint64_t>(p.get(name)); }

Character character_as_set(const Params& p) {
  return Character{p.get("seed_range"), p.get("seed_spread"), p.get("seed_depth"),
                   p.get("seed_texture"), p.get("key_variation"), p.get("attractor")};
}

struct Seeded {
  strands::Strands strands;
  voice::Voice voice;
};

// The strand layout and the voice curves, from the tone seed, its variation or its template.
Seeded seeded_character(const Params& p) {
  const double knobs_as_set = p.get("seed_knobs");
  const std::uint64_t seed = seed_knob(p, "seed");
  const std::uint64_t variation = seed_knob(p, "variation_seed");
  const double c = util::clamp(p.get("variation") / 100.0, 0.0, 1.0);
  if (seed == 0) {
    // The neutral piano, coloured only by a variation seed, by its share.
    const Character ch = knobs_as_set >= 0.5 ? character_as_set(p) : Character::of(variation, 50.0);
    const std::uint64_t v = c > 0.0 ? variation : 0;
    return {strands::Strands::build(v, 0, 0.0, v, ch.spread * c, 1.0 + (ch.key_variation - 1.0) * c,
                                    1.0 + (ch.attractor - 1.0) * c, ch.depth * c, ch.texture * c),
            voice::Voice::character(v, 0, 0.0, ch.range * c)};
  }
  if (knobs_as_set >= 0.5 && variation == 0) {
    // The seed's settings as set, on the layout of a template seed when one is given.
    const std::uint64_t t = seed_knob(p, "template");
    const bool mixed = t != 0 && t != seed;
    return {strands::Strands::build(t != 0 ? t : seed, mixed ? seed : 0, mixed ? 1.0 : 0.0, seed,
                                    p.get("seed_spread"), p.get("key_variation"), p.get("attractor"),
                                    p.get("seed_depth"), p.get("seed_texture")),
            voice::Voice::make(seed, p.get("seed_range"), t)};
  }
  const Character ch = knobs_as_set < 0.5 ? Character::of(seed, p.get("character")) : character_as_set(p);
  return {strands::Strands::build(seed, variation, c / 0.3, seed, ch.spread, ch.key_variation, ch.attractor,
                                  ch.depth, ch.texture),
          voice::Voice::character(seed, variation, c, ch.range)};
}

// One key's share of piano age: whether it drifts, by how much, and which string strays.
struct AgedKey {
  bool drifts = false;
  double shift = 0.0;  // cents, the whole key
  double stray = 0.0;  // cents, one string
  std::size_t stray_string = 0;
  std::array<double, 3> string_offset{};
};

// Always drawn, from a stream of its own, so that age never moves any other random value.
std::array<AgedKey, kKeys> draw_age(std::uint64_t tone_seed, double age) {
  util::SplitMix64 rng(tone_seed ^ kAgeStream);
  std::array<AgedKey, kKeys> keys{};
  for (std::size_t k = 0; k < kKeys; ++k) {
    auto& a = keys[k];
    a.drifts = rng.uniform() < 0.08 + 0.32 * age;
    a.shift = 5.0 * rng.gauss();
    a.stray = 9.0 * rng.gauss();
    a.stray_string = sat_cast<std::size_t>(rng.uniform() * static_cast<double>(strings_of(k)));
    for (double& g : a.string_offset) g = rng.gauss();
  }
  return keys;
}

// The unison's register: wider detunes toward the treble.
constexpr std::array<CurvePoint, 4> kUnisonRegister{{{0, 1.0}, {24, 1.0}, {48, 2.2}, {87, 4.0}}};

std::array<std::vector<double>, kKeys> draw_unison(const Params& p, std::uint64_t engine_seed) {
  const double u = p.get("unison");
  const double reg = p.get("unison_register");
  const double age = p.get("age");
  const double even = p.get("even_keys");
  const auto aged = draw_age(seed_knob(p, "seed"), age);
  util::SplitMix64 rng(engine_seed ^ kUnisonStream);
  std::array<std::vector<double>, kKeys> out;
  for (std::size_t k = 0; k < kKeys; ++k) {
    const std::size_t n = strings_of(k);
    const double spread = u * (1.0 + reg * (piecewise_linear(kUnisonRegister, static_cast<double>(k)) - 1.0));
    const auto& a = aged[k];
    for (std::size_t i = 0; i < n; ++i) {
      const double pos = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) - 0.5 : 0.0;
      double d = spread * (0.25 * (1.0 - 0.85 * even) * rng.gauss() + pos);
      if (age > 0.0) {
        d += 0.8 * age * a.string_offset[std::min<std::size_t>(i, 2)];
        if (a.drifts) {
          d += age * a.shift;
          if (i == std::min(n - 1, a.stray_string)) d += age * a.stray;
        }
      }
      out[k].push_back(d);
    }
  }
  return out;
}

std::vector<Params> per_key(const Params& p) {
  std::vector<Params> out;
  if (p.curves.empty()) return out;
  out.reserve(kKeys);
  for (std::size_t k = 0; k < kKeys; ++k) out.push_back(p.on_key(note_of_key(k)));
  return out;
}

}  // namespace

Model::Model(Params input, double sample_rate, std::uint64_t engine_seed)
    : params(finite_knobs(finite_knobs(std::move(input)).resolved())), rate(sample_rate), seed(engine_seed) {
  auto seeded = seeded_character(params);
  strands = std::move(seeded.strands);
  voice = std::move(seeded.voice);
  unison = draw_unison(params, seed);
  soundboard = Soundboard::make(params.get("size"), seed);
  key_params = per_key(params);
  if (params.get("tuning_model") >= 0.5) tuning = tuning_table(params.get("size"));
  // The level of the rule excitation, normalised per key, then 13 dB down from key 58 to the top.
  key_gain.fill(1.0);
  std::array<double, kKeys> gain{};
  for (std::size_t k = 0; k < kKeys; ++k) {
    const double e = hammer(k, 0.75, false).and_then([&](const Hammer& h) { return rule_energy(k, h); }).value_or(0.0);
    const double fall = std::pow(10.0, (-13.0 / 20.0) * util::nan_max(0.0, (static_cast<double>(k) - 58.0) / 29.0));
    // No partial below 16 kHz leaves nothing to normalise: such a key keeps gain 1.
    gain[k] = e > 0.0 ? fall / std::sqrt(e) : 1.0;
  }
  key_gain = gain;
}

const Params& Model::params_of(std::size_t key) const noexcept {
  return key < key_params.size() ? key_params[key] : params;
}

}  // namespace tessaline_core::model
