// Comparing the sound being edited with another preset, heard in layer 4 beside the slots.
#include "tessaline/live/compare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tessaline/live/app.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/live/panels.hpp"

namespace tessaline::live {

namespace {

using tessaline_core::params::Params;

// How many panels compare_panels takes from the front of the winds' list, so the winds' own panels
// must come first in what knobs::groups(true) returns.
constexpr std::size_t kWindsOwnPanels = knobs::knob_tables::kWindSoundGroups.size();

// The instrument's panels as the window shows them.
std::vector<ComparePanel> instrument_panels(bool winds) {
  std::vector<ComparePanel> panels;
  // The knob names are kept as views, so they must outlive the panels built from them.
  for (const knobs::KnobGroup& g : knobs::groups(winds)) panels.push_back(ComparePanel{g.name, {g.knobs.begin(), g.knobs.end()}});
  return panels;
}

}  // namespace

std::vector<ComparePanel> compare_panels(const Params& own, const Params& other) {
  // With one instrument on both sides a single list covers both sounds.
  if (winds_sound(own) == winds_sound(other)) return instrument_panels(winds_sound(own));
  std::vector<ComparePanel> panels = instrument_panels(false);
  std::vector<ComparePanel> wind = instrument_panels(true);
  // The min stops the resize from growing the list with blank, nameless panels should it ever hold
  // fewer than kWindsOwnPanels.
  wind.resize(std::min(wind.size(), kWindsOwnPanels));
  panels.insert(panels.end(), wind.begin(), wind.end());
  return panels;
}

bool param_differs(const Params& a, const Params& b, std::size_t index) {
  // A sound whose value list ends before this index reads as the catalogue's default, so it equals
  // one that writes that default out. The index itself must lie inside the catalogue.
  const double x = index < a.values.size() ? a.values[index] : tessaline_core::params::catalogue()[index].default_value;
  const double y = index < b.values.size() ? b.values[index] : tessaline_core::params::catalogue()[index].default_value;
  // Written as a negated <= so that a NaN on either side, or on both, counts as a difference; a
  // plain > would call it equal. Values 1e-10 apart still count as the same.
  if (!(std::abs(x - y) <= 1e-9)) return true;
  const auto curve = [&](const Params& p) {
    const auto it = std::ranges::find(p.curves, index, [](const auto& c) { return c.first; });
    return it == p.curves.end() ? nullptr : &it->second;
  };
  const auto* ca = curve(a);
  const auto* cb = curve(b);
  // A curve on one side only differs even when all its bars are zero.
  if ((ca == nullptr) != (cb == nullptr)) return true;
  // Two curves are compared exactly, without the tolerance the values get; with no curve on either
  // side the parameter is the same.
  return ca != nullptr && *ca != *cb;
}

Differences differences(const Params& own, const Params& other, std::span<const ComparePanel> panels) {
  Differences d;
  for (const ComparePanel& panel : panels) {
    for (std::string_view slider : panel.sliders) {
      const auto index = Params::index(slider);
      // A name that Params::index does not know is passed over. Each listing is judged by itself,
      // so a slider that stands on two panels is entered once for each.
      if (index && param_differs(own, other, *index)) d.differing.emplace_back(panel.name, slider);
    }
  }
  const auto on_a_panel = [&](std::string_view name) {
    return std::ranges::any_of(panels, [&](const ComparePanel& p) { return std::ranges::find(p.sliders, name) != p.sliders.end(); });
  };
  const auto& table = tessaline_core::params::catalogue();
  // The search ends at the first hidden difference, since only a yes or no is kept and count()
  // adds one for it however many there are.
  for (std::size_t i = 0; i < table.size() && !d.hidden; ++i) {
    d.hidden = !on_a_panel(table[i].name) && param_differs(own, other, i);
  }
  return d;
}

void App::start_compare(std::string_view id) {
  auto read = preset_by_id(id);
  // Leaving here keeps a comparison that is already running, because only compare_with replaces
  // it.
  if (!read) {
    report_unopened(id, read.error());
    return;
  }
  compare_with(std::move(read->name), std::move(read->params), read->layered);
}

void App::compare_with(std::string other_name, Params other, bool preset_flag) {
  Params own = sound_.params();
  // Must come before the Compare is built below, which moves both sounds away.
  const Differences d = differences(own, other, compare_panels(own, other));
  const std::size_t n = d.count();
  // Read before start_compare replaces the old comparison: someone listening to the other side who
  // picks a new preset goes on hearing the other side.
  const bool hears_other = sound_.compare() && sound_.compare()->hears_other;
  sound_.start_compare(Compare{.other_name = std::move(other_name),
                               .other = std::move(other),
                               .own = std::move(own),
                               .own_name = sound_.preset_name(),
                               .differing = d.differing,
                               .marked = {},
                               .blend = 0.0,
                               .preset_flag = preset_flag,
                               .hidden_differences = d.hidden,
                               .hears_other = hears_other,
                               .undo_pushed = false});
  // Heard only once the other side is chosen; the sound does not change here.
  start_build_slot(kCompareLayer);
  view_.open(CompareBox{});
  // The name is read back from the stored comparison because other_name was moved into it. The
  // endings follow the count: 1 gives "1 slider differs", 3 gives "3 sliders differ".
  status_.tell(fmt::format("Comparing with {}: {} slider{} differ{}. Tab switches between the two.",
                           sound_.compare()->other_name, n, n == 1 ? "" : "s", n == 1 ? "s" : ""));
}

void App::compare_hear(bool other) {
  if (!sound_.compare()) return;
  // The side is switched first, so that push_audible works from the new choice.
  sound_.hear(other);
  push_audible();
  status_.tell(other ? fmt::format("Hearing {}. Tab goes back to yours.", sound_.compare()->other_name)
                     : fmt::format("Hearing yours. Tab switches to {}.", sound_.compare()->other_name));
}

void App::compare_set(std::string_view slider, double x) {
  const auto index = Params::index(slider);
  // A NaN has to be turned away here, since the clamp below would let it through into the sound.
  if (!sound_.compare() || std::isnan(x) || !index) return;
  // A panel's alias (room, reverb_mix, room_size) moves the parameter it stands for.
  const std::string_view name = tessaline_core::params::catalogue()[*index].name;
  // The position between the two sounds: 0 is one's own, 1 is the other preset.
  const double f = std::clamp(x, 0.0, 1.0);
  // One undo step for the whole comparison, before its first change.
  if (sound_.first_compare_change()) push_undo();
  const auto own_curve = sound_.compare()->own.curve(name);
  const auto other_curve = sound_.compare()->other.curve(name);
  // The curve is blended before the value, and only when at least one side has one.
  if (own_curve || other_curve) {
    // A missing curve is eight zeros.
    const tessaline_core::params::Bars a = own_curve.value_or(tessaline_core::params::Bars{});
    const tessaline_core::params::Bars b = other_curve.value_or(tessaline_core::params::Bars{});
    tessaline_core::params::Bars mixed = b;
    // At 1 the other side's bars are taken as they are, free of rounding. Below that each bar
    // moves in a straight line: 0.2 and 0.6 at f = 0.25 give 0.3.
    if (f < 1.0) {
      for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = a[i] + (b[i] - a[i]) * f;
    }
    (void)sound_.set_curve(name, mixed);
  }
  const double a = sound_.compare()->own.get(name);
  const double b = sound_.compare()->other.get(name);
  if (f > 0.0 && f < 1.0) {
    // Between the ends the value is a slider move: on the slider's grid, snapped to its default.
    set_knob_to(name, a + (b - a) * f, false);
    return;
  }
  // The ends exactly as the two presets have them (a refused value changes nothing but the curve).
  (void)sound_.set_param(name, f <= 0.0 ? a : b);
  sound_changed(Rebuild::Settled);
}

void App::end_compare() {
  std::optional<Compare> ended = sound_.end_compare();
  if (!ended) return;
  const Compare c = std::move(*ended);
  send_layers(RetireLayer{kCompareLayer, true});
  push_audible();
  // Closes the box only if it is the Compare box, so another box that has taken its place stays
  // open.
  if (view_.box_as<CompareBox>()) view_.close();
  status_.tell(c.undo_pushed ? fmt::format("The sliders taken from {} are kept. Undo takes them back.", c.other_name)
                             : fmt::format("The comparison with {} is closed.", c.other_name));
}

std::vector<std::size_t> off_panel_params(const Compare& compare) {
  const auto panels = compare_panels(compare.own, compare.other);
  std::vector<bool> on(tessaline_core::params::kParamCount, false);
  // Going through the index lets an alias mark the parameter it stands for, which then stays out
  // of the result.
  for (const ComparePanel& panel : panels)
    for (std::string_view slider : panel.sliders)
      if (const auto i = Params::index(slider); i && *i < on.size()) on[*i] = true;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < on.size(); ++i)
    if (!on[i]) out.push_back(i);
  return out;
}

void App::compare_answer(const CompareAsk& ask) {
  // Each step after this one checks again that a comparison is running, so one frame may carry
  // several requests.
  if (ask.row) compare_set(ask.row->first, ask.row->second);
  if (ask.all && sound_.compare()) {
    sound_.set_compare_blend(std::clamp(*ask.all, 0.0, 1.0));
    // The names are copied out first, so the loop that calls compare_set does not walk the
    // comparison's own lists while the sound changes. Locked rows are left out and keep their
    // position.
    std::vector<std::string> names;
    for (const auto& [heading, name] : sound_.compare()->differing)
      if (std::ranges::find(sound_.compare()->marked, name) == sound_.compare()->marked.end()) names.push_back(name);
    for (const std::string& name : names) compare_set(name, sound_.compare()->blend);
  }
  if (ask.lock && sound_.compare()) {
    // Comes after the blend, so a row locked in the same frame has still moved with the others.
    sound_.flip_compare_mark(*ask.lock);
  }
  if (ask.seed != Side::None && sound_.compare()) {
    // A copy, so the values read below do not depend on the comparison while the sound is being
    // written.
    const Params side = ask.seed == Side::Theirs ? sound_.compare()->other : sound_.compare()->own;
    if (sound_.first_compare_change()) push_undo();
    const auto& table = tessaline_core::params::catalogue();
    for (const std::size_t i : off_panel_params(*sound_.compare()))
      (void)sound_.set_param(table[i].name, side.get(table[i].name));
    sound_changed(Rebuild::Soon);
  }
  if (ask.put_back && sound_.compare()) {
    // A sound that already equals one's own gets no undo step and no rebuild; the blend still
    // returns to 0 below.
    if (!(sound_.params() == sound_.compare()->own)) {
      if (sound_.first_compare_change()) push_undo();
      sound_.set_params(sound_.compare()->own);
      sound_changed(Rebuild::Now);
    }
    sound_.set_compare_blend(0.0);
  }
  if (ask.save_new) {
    // The comparison ends before the save starts, and the sound keeps the values chosen so far.
    // With no comparison running, end_compare does nothing and the save still goes ahead.
    end_compare();
    run_action(Action{.kind = ActionKind::SavePreset});
  }
}

}  // namespace tessaline::live
