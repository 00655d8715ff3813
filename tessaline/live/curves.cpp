// Curves over the keys: the curve box's bars, what each key region gets, and Cancel.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <utility>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/knobs/label.hpp"

namespace tessaline::live {
namespace {

using tessaline_core::params::Bars;
using tessaline_core::util::clamp;


// Bars are drawn no finer than a hundredth, whatever the slider's own fine step.
double curve_step(const ParamSpec& spec) { return std::max(0.01, fine_step(spec)); }

}  // namespace

std::optional<std::string_view> App::curve_key() const {
  const auto name = selected();
  if (!name || !tessaline_core::params::takes_curve(*name)) return std::nullopt;
  return name;
}

void App::open_curve(std::string_view name) {
  if (!tessaline_core::params::takes_curve(name)) return;
  select_knob(name);
  push_undo();
  sound_.keep_curve_before(name);
  view_.open(CurveBox{std::string(name), 3});
}

std::array<double, 8> App::curve_values(std::string_view name) const {
  const ParamSpec& spec = knob_spec(name);
  const double v = sound_.params().get(name);
  const Bars bars = sound_.params().curve(name).value_or(Bars{});
  std::array<double, 8> out{};
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = clamp(v + bars[k], spec.min, spec.max);
  return out;
}

void App::set_curve_bar(std::string_view name, std::size_t bar, double offset) {
  const ParamSpec& spec = knob_spec(name);
  const double v = sound_.params().get(name);
  const double step = curve_step(spec);
  // The bar keeps value plus bar inside the slider's range.
  const double b = clamp(std::round(offset / step) * step, spec.min - v, spec.max - v);
  Bars bars = sound_.params().curve(name).value_or(Bars{});
  if (std::abs(bars[bar] - b) < 1e-12) return;
  bars[bar] = b;
  if (sound_.set_curve(name, bars)) sound_changed(Rebuild::Settled);
  if (auto* box = view_.box_as<CurveBox>()) box->bar = bar;
}

void App::put_curve_values(std::string_view name, const std::array<double, 8>& values) {
  const ParamSpec& spec = knob_spec(name);
  const Bars before = sound_.params().curve(name).value_or(Bars{});
  const double value_before = sound_.params().get(name);
  std::array<double, 8> clamped{};
  for (std::size_t k = 0; k < values.size(); ++k) clamped[k] = clamp(values[k], spec.min, spec.max);
  const bool flat = std::ranges::all_of(clamped, [&](double c) { return std::abs(c - clamped[0]) <= 1e-9; });
  Bars bars{};
  if (flat) {
    // Every region at one height: that is the slider's value, and no curve.
    (void)sound_.set_param(name, clamped[0]);
  } else {
    for (std::size_t k = 0; k < bars.size(); ++k) bars[k] = clamped[k] - value_before;
  }
  (void)sound_.set_curve(name, bars);
  if (sound_.params().curve(name).value_or(Bars{}) == before && sound_.params().get(name) == value_before) return;
  sound_changed(Rebuild::Settled);
}

void App::cancel_curve() {
  const std::optional<Dialog> box = view_.take_box();
  const auto* curve = box ? std::get_if<CurveBox>(&*box) : nullptr;
  if (!curve) return;
  const std::string_view name = curve->name;
  if (sound_.put_curve_back(name)) sound_changed(Rebuild::Now);
  // The step open_curve pushed: Cancel leaves nothing to undo.
  sound_.drop_undo_step();
  status_.tell(fmt::format("{}: its curve is back as it was.", knobs::label(name)));
}

}  // namespace tessaline::live
