// The reverb type the sliders match, and the dynamic range: its steps, its words and the own
// range of the instrument they are taken from.
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/settings.hpp"

namespace tessaline::live {
namespace {

using tessaline_core::util::num_text;

constexpr double kLeast = 6.0;
constexpr double kMost = 60.0;
// One step from `dynamics` (0 the instrument's own) with the own range `own`: reaching the own
// range, rounded to whole decibels, goes back to the instrument's own.
double stepped(double dynamics, double own, bool up) {
  const double whole = std::round(own);
  const double base = dynamics > 0 ? dynamics : whole;
  const double next = tessaline_core::util::clamp(base + (up ? 1.0 : -1.0), kLeast, kMost);
  return next == whole ? 0.0 : next;
}

}  // namespace

std::optional<std::string_view> App::reverb_type() const {
  const auto types = tessaline_core::dsp::reverb_types();
  if (sound_.params().get("reverb_amount") == 0) return types.front().name;
  for (const auto& type : types) {
    bool same = true;
    for (std::size_t i = 0; i < knobs::kReverbParams.size() && same; ++i)
      same = std::abs(sound_.params().get(knobs::kReverbParams[i]) - type.values[i]) <= 1e-9;
    if (same) return type.name;
  }
  return std::nullopt;
}

const Params& App::params_heard() const {
  return sound_.compare() && sound_.compare()->hears_other ? sound_.compare()->other : sound_.params();
}

std::optional<double> App::own_range_heard() const { return natural_range_.of(params_heard()); }

void App::step_dynamics(bool up) {
  natural_range_.ask_step(up);
  if (own_range_heard()) {
    take_dynamics_steps();
    return;
  }
  natural_range_.retry(params_heard());
  // A measurement under way (perhaps of other parameters) is waited for; the tick goes on.
  if (!natural_range_.measuring()) measure_own_range(params_heard());
}

void App::take_dynamics_steps() {
  if (!natural_range_.steps_waiting()) return;
  const auto own = own_range_heard();
  if (!own) {
    if (natural_range_.measuring()) return;
    if (natural_range_.failed_for(params_heard())) {
      (void)natural_range_.take_steps();
      status_.tell(fmt::format(
          "The instrument's own dynamic range could not be measured, so the dynamic range stays {}.", dynamics_said()));
    } else {
      // What landed was measured for other parameters: these are measured now.
      measure_own_range(params_heard());
    }
    return;
  }
  double dynamics = sound_.dynamics();
  for (const bool up : natural_range_.take_steps()) dynamics = stepped(dynamics, *own, up);
  sound_.set_dynamics(dynamics);
  session_.keep("dynamics", num_text(sound_.dynamics()));
  for (std::size_t i = 0; i < kSlotCount; ++i)
    if (layers_.used(i)) start_build_slot(i);
  if (sound_.compare()) start_build_slot(kCompareLayer);
  status_.tell(fmt::format("Dynamic range: {}.", dynamics_said()));
}

std::string App::dynamics_said() const {
  const auto own = own_range_heard();
  if (sound_.dynamics() > 0) {
    return own ? fmt::format("{} dB (the instrument's own {})", num_text(sound_.dynamics()), num_text(*own))
               : fmt::format("{} dB", num_text(sound_.dynamics()));
  }
  return own ? fmt::format("the instrument's own, {} dB", num_text(*own)) : std::string("the instrument's own");
}

}  // namespace tessaline::live
