// The compare dialog: every slider that differs, each set anywhere from yours to theirs.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tessaline/live/compare.hpp"
#include "tessaline/live/gui/dialog_parts.hpp"

namespace tessaline::live::gui {
namespace {

using tessaline_core::params::Bars;

// The value, then the eight curve points (a side without a curve: zeros).
std::array<double, 9> components(const Params& p, std::string_view name) {
  std::array<double, 9> c{};
  c[0] = p.get(name);
  const Bars bars = p.curve(name).value_or(Bars{});
  std::copy(bars.begin(), bars.end(), c.begin() + 1);
  return c;
}

}  // namespace

double compare_position(const Compare& compare, const Params& current, std::string_view name) {
  const auto index = Params::index(name);
  if (!index) return 0.0;
  const std::string_view real = tessaline_core::params::catalogue()[*index].name;
  const auto yours = components(compare.own, real);
  const auto theirs = components(compare.other, real);
  const auto now = components(current, real);
  std::size_t most = 0;
  double widest = -1.0;
  for (std::size_t k = 0; k < yours.size(); ++k) {
    const double d = std::abs(theirs[k] - yours[k]);
    if (d >= widest) {
      widest = d;
      most = k;
    }
  }
  if (!(widest >= 1e-12)) return 0.0;
  const double t = (now[most] - yours[most]) / (theirs[most] - yours[most]);
  return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
}

std::vector<std::size_t> off_panel_params(const Compare& compare) {
  const auto panels = compare_panels(compare.own, compare.other);
  std::vector<bool> on(tessaline_core::params::kParamCount, false);
  for (const ComparePanel& panel : panels)
    for (std::string_view slider : panel.sliders)
      if (const auto i = Params::index(slider); i && *i < on.size()) on[*i] = true;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < on.size(); ++i)
    if (!on[i]) out.push_back(i);
  return out;
}

bool seed_theirs(const Compare& compare, const Params& current) {
  const auto& table = tessaline_core::params::catalogue();
  return std::ranges::all_of(off_panel_params(compare), [&](std::size_t i) {
    return std::abs(current.get(table[i].name) - compare.other.get(table[i].name)) <= 1e-9;
  });
}

std::string percent_text(double t) { return fmt::format("{:>3}%", static_cast<long>(std::lround(100.0 * t))); }

}  // namespace tessaline::live::gui
