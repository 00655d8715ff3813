// Slider values, steps and undo; the visible sliders, the slider set and the selections' names.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <utility>

#include "tessaline-core/util/random.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/knob_steps.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/live/settings.hpp"

namespace tessaline::live {
namespace {

// The roll's seed: nanoseconds since 1970 (1 before it), mixed as every SplitMix64 stream here is.
std::uint64_t clock_seed() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return (ns > 0 ? static_cast<std::uint64_t>(ns) : 1u) ^ 0x9e3779b97f4a7c15ULL;
}

}  // namespace

void App::set_knob_to(std::string_view name, double value, bool fine_eq) {
  const ParamSpec& spec = knob_spec(name);
  const double v = knob_value(spec, value, fine_eq);
  if (std::isnan(v)) return;
  // Moving the character slider puts an older preset on the character scheme.
  if (name == "character" && sound_.params().get("seed_knobs") != 0) {
    (void)sound_.set_param("seed_knobs", 0);
    (void)sound_.set_param("template", 0);
  }
  if (sound_.set_param(name, v)) sound_changed(Rebuild::Settled);
}

void App::adjust(double fraction) {
  const auto name = selected();
  if (!name) return;
  const ParamSpec& spec = knob_spec(*name);
  set_knob_to(*name, adjusted(spec, sound_.params().get(*name), fraction), false);
}

void App::nudge(double steps) {
  const auto name = selected();
  if (!name) return;
  const ParamSpec& spec = knob_spec(*name);
  if (sound_.set_param(*name, nudged(spec, sound_.params().get(*name), steps))) sound_changed(Rebuild::Settled);
}

void App::roll(std::span<const double> base, double spread, double limit) {
  tessaline_core::util::SplitMix64 rng(clock_seed());
  for (std::string_view name : knobs::sound_knobs(winds_sound(sound_.params()))) {
    const ParamSpec& spec = knob_spec(name);
    // Every slider draws its four numbers, so the sliders after it do not depend on its range.
    const double z = rng.gauss();
    const double from = Params::get_from(base, name);
    (void)sound_.set_param(name, rolled(spec, from, z, spread, limit));
  }
  sound_changed(Rebuild::Soon);
}

void App::push_undo() {
  // After a slider change Undo steps back through the snapshots, no longer to the slots from
  // before a layered preset.
  layers_.forget_layout();
  sound_.push_undo();
}

void App::undo_last() {
  if (auto layout = layers_.take_layout()) {
    restore_layout(std::move(*layout));
    status_.tell("The slots and layers are back as they were before the layered preset.");
    return;
  }
  if (!sound_.undo_step()) {
    status_.tell("Nothing to undo.");
    return;
  }
  sound_changed(Rebuild::Now);
  const std::size_t left = sound_.undo().size();
  status_.tell(left == 0 ? std::string("Undone.") : fmt::format("Undone. {} more can be undone.", left));
}

bool App::changed() const { return sound_.changed(); }

std::vector<std::string_view> App::visible() const { return visible_knobs(view_.slider_set(), winds_sound(sound_.params())); }

std::optional<std::string_view> App::selected() const {
  const auto shown = visible();
  if (shown.empty()) return std::nullopt;
  return shown[std::min(view_.selected_index(), shown.size() - 1)];
}

void App::select_knob(std::string_view name) {
  const auto shown = visible();
  if (const auto it = std::ranges::find(shown, name); it != shown.end())
    view_.select_index(static_cast<std::size_t>(it - shown.begin()));
}

void App::select_step(int step) {
  const std::size_t count = visible().size();
  const std::size_t at = count == 0 ? 0 : std::min(view_.selected_index(), count - 1);
  if (step < 0) {
    view_.select_index(at == 0 ? 0 : at - 1);
  } else {
    view_.select_index(count == 0 ? 0 : std::min(at + 1, count - 1));
  }
}

void App::set_sliders(std::uint8_t set) {
  set = std::clamp<std::uint8_t>(set, kSlidersHidden, kSlidersAll);
  const auto was = selected();
  view_.choose_slider_set(set);
  if (was) select_knob(*was);
  session_.keep("sliders", std::string(1, static_cast<char>('0' + set)));
  status_.tell(fmt::format("Piano settings: {}.", slider_set_text(set)));
}

std::array<std::string, 3> App::selections() { return sound_.selections(); }

}  // namespace tessaline::live
