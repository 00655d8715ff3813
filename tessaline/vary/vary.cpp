#include "tessaline/vary/vary.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/random.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/preset_layers.hpp"

namespace tessaline::vary {
namespace {

using tessaline_core::params::Params;
using tessaline_core::util::clamp;
using tessaline_core::util::nan_max;
using tessaline_core::util::nan_min;

// The winds' sound sliders: their panels' knobs but the choices of instrument, section and
// slurring.
constexpr std::span<const std::string_view> kKnobs = knobs::sound_knobs(true);

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

using Caps = std::map<std::string, std::pair<double, double>, std::less<>>;

const Caps& caps() {
  static const Caps table = [] {
    std::vector<Params> sources;
    if (auto d = tessaline_core::params::preset("default")) sources.push_back(std::move(*d));
    for (const auto& b : built_ins()) {
      if (b.family == "Experimental") continue;
      auto read = preset_layers(b.text, b.name, "default");
      if (!read) continue;  // the built-ins are checked by their tests
      for (auto& layer : read->layers) sources.push_back(std::move(layer.params));
    }
    Caps out;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::string_view knob : kKnobs) {
      const auto [lo, hi] = roll_range(knob);
      double m = nan, big = nan;
      for (const auto& p : sources) {
        m = nan_min(m, p.get(knob));
        big = nan_max(big, p.get(knob));
      }
      const double margin = 0.1 * (hi - lo);
      out.emplace(std::string(knob), std::pair{nan_max(lo, m - margin), nan_min(hi, big + margin)});
    }
    return out;
  }();
  return table;
}

const tessaline_core::params::ParamSpec* spec_of(std::string_view name) {
  for (const auto& s : tessaline_core::params::catalogue()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::uint64_t name_stream(std::string_view name) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return std::rotl(h, 17);
}

// Four SplitMix64 draws on the states after `stream`, summed as the generator's gauss() sums them.
double gauss_of(std::uint64_t stream) {
  tessaline_core::util::SplitMix64 rng(stream + kGolden);
  return rng.gauss();
}

// One knob rolled from its value in `before`: offset g (spread and clamp given by the caller)
// applied on the knob's scale and reflected at the ends of the allowed range.
void roll(Params& params, const Params& before, std::string_view name, std::uint64_t s,
          std::pair<double, double> allowed_range, double spread, double limit) {
  const auto [lo, hi] = roll_range(name);
  const auto [al, ah] = allowed_range;
  const double x0 = before.get(name);
  const double g = gauss_of(name_stream(name) ^ s) * spread;

  // Wide positive ranges roll on a logarithmic scale, so that a step means the same
  // proportion anywhere in the range.
  const bool logarithmic = lo > 0 && hi / lo >= 8;
  const double span = logarithmic ? std::log(hi / lo) : hi - lo;
  const auto f = [&](double x) { return logarithmic ? std::log(x / lo) / span : (x - lo) / span; };
  const auto f_inv = [&](double t) { return logarithmic ? lo * std::exp(t * span) : lo + t * span; };

  // A value already outside the allowed range may stay there, never move further out.
  const double lower = nan_min(al, x0);
  const double upper = nan_max(ah, x0);
  double a = f(lower);
  const double w = f(upper) - a;
  const double p = f(x0);
  if (w > 0) {
    // Reflect at both ends: fold the offset into one period of 2w.
    double d = clamp(g, -limit, limit) + p - a;
    d = std::fmod(d, 2 * w);
    if (d < 0) d += 2 * w;
    a += d <= w ? d : 2 * w - d;
  }
  (void)params.set(name, clamp(f_inv(a), lower, upper));
}

}  // namespace

std::span<const std::string_view> knobs() { return kKnobs; }

std::pair<double, double> roll_range(std::string_view name) {
  const auto* s = spec_of(name);
  if (!s) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  if (name == "damper") return {0.45, s->max};
  if (name == "sustain") return {0.3, s->max};
  if (name == "strike") return {s->min, 1.5};
  return {s->min, s->max};
}

std::pair<double, double> allowed(std::string_view name, std::uint8_t amount) {
  const auto [lo, hi] = roll_range(name);
  const auto& table = caps();
  const auto it = table.find(name);
  if (it == table.end()) return {lo, hi};
  const auto [cl, ch] = it->second;
  const double v = std::fmax(amount < 100 ? (amount - 40.0) / 60.0 : 1.0, 0.0);
  return {cl + v * (lo - cl), ch + v * (hi - ch)};
}

void apply_to(Params& params, std::uint64_t seed, std::span<const std::string_view> names) {
  const Params before = params;
  const std::uint64_t s = seed ^ kGolden;
  for (std::string_view name : names) {
    if (!spec_of(name)) continue;
    roll(params, before, name, s, allowed(name, 100), 0.5, 1.25);
  }
}

double spread(std::uint8_t amount) {
  if (amount <= 40) return amount / 400.0;
  return (std::min<int>(amount, 100) - 40) / 60.0 * 0.4 + 0.1;
}

void vary_by(Params& params, std::uint64_t seed, std::uint8_t amount) {
  if (amount == 0) return;
  const Params before = params;
  const std::uint64_t s = seed ^ kGolden;
  const double sp = spread(amount);
  for (std::string_view name : kKnobs) {
    if (name == "wind_players") continue;  // a change of section size is not a variation of sound
    roll(params, before, name, s, allowed(name, amount), sp, 2.5 * sp);
  }
}

}  // namespace tessaline::vary
