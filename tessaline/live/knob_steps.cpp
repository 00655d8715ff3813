#include "tessaline/live/knob_steps.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/vary/vary.hpp"

namespace tessaline::live {
namespace {

using tessaline_core::util::clamp;
using tessaline_core::util::nan_max;
using tessaline_core::util::nan_min;

constexpr std::array<std::string_view, 6> kWhole{"seed",          "template",      "wind_inst",
                                                 "wind_legato",   "wind_ensemble", "variation_seed"};
constexpr std::array<std::string_view, 3> kChoices{"wind_inst", "wind_legato", "wind_ensemble"};
constexpr std::array<std::string_view, 3> kSeeds{"seed", "template", "variation_seed"};

// 10^n for a whole n, exact for the few decades the catalogue's ranges span.
double decade(int n) { return std::pow(10.0, n); }

}  // namespace

const ParamSpec& knob_spec(std::string_view name) {
  for (const ParamSpec& s : tessaline_core::params::catalogue())
    if (s.name == name) return s;
  std::fprintf(stderr, "known parameter: %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

bool whole_number_knob(std::string_view name) { return knobs::knob_tables::contains(kWhole, name); }
bool choice_knob(std::string_view name) { return knobs::knob_tables::contains(kChoices, name); }
bool seed_knob(std::string_view name) { return knobs::knob_tables::contains(kSeeds, name); }
bool eq_knob(std::string_view name) { return name.starts_with("eq_"); }

int fine_exponent(const ParamSpec& spec) {
  const double range = spec.max - spec.min;
  if (choice_knob(spec.name) || !(range > 0)) return 0;
  // A range that is an exact power of ten must land on its own decade, not one below it, however
  // log10 rounds.
  return tessaline_core::util::sat_cast<int>(std::floor(std::log10(range / 100) + 1e-9));
}

double fine_step(const ParamSpec& spec) { return choice_knob(spec.name) ? 1.0 : decade(fine_exponent(spec)); }

double knob_value(const ParamSpec& spec, double value, bool fine) {
  const std::string_view name = spec.name;
  const double range = spec.max - spec.min;
  double v = clamp(value, spec.min, spec.max);
  if (whole_number_knob(name)) {
    v = std::round(v);
  } else if (eq_knob(name)) {
    v = fine ? std::round(v * 10) / 10 : std::round(v * 2) / 2;
  } else if (range > 0) {
    // k × range / 1000 rather than k × step: the grid point is then the nearest double to its
    // decimal value (0.728, not 0.7280000000000001) whenever the range is a whole number.
    v = std::round(v * 1000 / range) * range / 1000;
  }
  if (!seed_knob(name) && std::abs(v - spec.default_value) < range / 2000) v = spec.default_value;
  return clamp(v, spec.min, spec.max);
}

double nudged(const ParamSpec& spec, double current, double steps) {
  const int e = choice_knob(spec.name) ? 0 : fine_exponent(spec);
  // Scaled by exact powers of ten, so that 51 hundredths is stored as 0.51 itself.
  const double k = std::round(e < 0 ? current * decade(-e) : current / decade(e)) + steps;
  const double v = e < 0 ? k / decade(-e) : k * decade(e);
  return clamp(v, spec.min, spec.max);
}

double adjusted(const ParamSpec& spec, double current, double fraction) {
  if (choice_knob(spec.name)) return current + (std::signbit(fraction) ? -1.0 : 1.0);
  return current + fraction * (spec.max - spec.min);
}

double rolled(const ParamSpec& spec, double base, double z, double spread, double limit) {
  const auto [lo, hi] = vary::roll_range(spec.name);
  const double d = clamp(z * spread, -limit, limit);
  const double v = lo > 0 && hi / lo >= 8 ? base * std::pow(hi / lo, d) : base + d * (hi - lo);
  return clamp(v, nan_min(lo, base), nan_max(hi, base));
}

}  // namespace tessaline::live
