/*
 * Holds the sound being edited beside the preset it came from, its undo steps and, while two
 * sounds are compared, the comparison's record. A change is expected to go through push_undo
 * first, since undo_step restores whole parameter sets and not single edits. The comparison is
 * optional: the methods that alter it do nothing without one. Choices from the selector lists can
 * be written to all the parameter sets at once, and the names of the current choices are cached
 * against the parameters.
 */
#include "tessaline/live/edited_sound.hpp"

#include <algorithm>

#include "tessaline/live/slots.hpp"

namespace tessaline::live {

bool EditedSound::changed() const { return params_changed(params_, preset_params_); }

// The copy must come before the move, which leaves `p` without its contents. The undo steps stay
// as they are.
void EditedSound::open(Params p, std::string name) {
  preset_params_ = p;
  params_ = std::move(p);
  preset_name_ = std::move(name);
}

void EditedSound::keep_as_preset(std::string name) {
  preset_params_ = params_;
  preset_name_ = std::move(name);
}

// Exchanges only what belongs to a slot: the parameters, the preset and the undo steps. Dynamics
// and the comparison stay. The old state has to be moved out before the new one is moved in.
Slot EditedSound::swap(Slot in) {
  Slot out{std::move(params_), std::move(preset_params_), std::move(preset_name_), std::move(undo_)};
  params_ = std::move(in.params);
  preset_params_ = std::move(in.preset_params);
  preset_name_ = std::move(in.preset_name);
  undo_ = std::move(in.undo);
  return out;
}

void EditedSound::push_undo() {
  if (undo_.size() >= kUndoDepth) {
    // Makes room for one more, dropping the oldest: with a depth of 3 and 3 steps kept, this is 1,
    // and the push brings the count back to 3.
    const auto excess = static_cast<std::ptrdiff_t>(undo_.size() - kUndoDepth + 1);
    undo_.erase(undo_.begin(), undo_.begin() + excess);
  }
  undo_.push_back(params_);
}

bool EditedSound::undo_step() {
  if (undo_.empty()) return false;
  params_ = std::move(undo_.back());
  undo_.pop_back();
  return true;
}

// Takes back the newest push without touching the parameters, for a step that turned out to change
// nothing.
void EditedSound::drop_undo_step() {
  if (!undo_.empty()) undo_.pop_back();
}

void EditedSound::set_dynamics(double db) {
  dynamics_ = db;
  engine_options_.dynamics = db;
}

std::optional<Compare> EditedSound::end_compare() { return std::exchange(compare_, std::nullopt); }

void EditedSound::hear(bool other) {
  if (compare_) compare_->hears_other = other;
}

void EditedSound::set_compare_blend(double blend) {
  if (compare_) compare_->blend = blend;
}

void EditedSound::flip_compare_mark(std::string_view name) {
  if (!compare_) return;
  auto& marked = compare_->marked;
  if (const auto it = std::ranges::find(marked, name); it != marked.end()) {
    marked.erase(it);
  } else {
    marked.emplace_back(name);
  }
}

// True once in each comparison, so that its changes share one undo step.
bool EditedSound::first_compare_change() {
  if (!compare_ || compare_->undo_pushed) return false;
  compare_->undo_pushed = true;
  return true;
}

void EditedSound::apply_everywhere(const tessaline_core::selections::Selector& list,
                                   const tessaline_core::selections::Choice& choice) {
  // The preset's copy gets the choice too, so the choice alone does not set the sound apart from
  // its preset.
  list.apply(choice, params_);
  list.apply(choice, preset_params_);
  if (compare_) {
    list.apply(choice, compare_->own);
    list.apply(choice, compare_->other);
  }
}

bool EditedSound::everywhere(const tessaline_core::selections::Selector& list,
                             const tessaline_core::selections::Choice* choice) const {
  if (list.current(params_) != choice || list.current(preset_params_) != choice) return false;
  return !compare_ || (list.current(compare_->own) == choice && list.current(compare_->other) == choice);
}

// There is one place for this, not one per parameter: put_curve_back needs the same name, before
// another call here. A parameter without a curve is kept as default bars.
void EditedSound::keep_curve_before(std::string_view name) {
  curve_before_ = params_.curve(name).value_or(Bars{});
  curve_before_value_ = params_.get(name);
}

bool EditedSound::put_curve_back(std::string_view name) {
  if (params_.curve(name).value_or(Bars{}) == curve_before_ && params_.get(name) == curve_before_value_) return false;
  (void)params_.set(name, curve_before_value_);
  (void)params_.set_curve(name, curve_before_);
  return true;
}

std::array<std::string, 3> EditedSound::selections() {
  // A hit needs equal parameters; only the last set is remembered.
  if (selections_cache_ && selections_cache_->first == params_) return selections_cache_->second;
  ++selections_read_;
  std::array<std::string, 3> names;
  const auto lists = tessaline_core::selections::selectors();
  for (std::size_t i = 0; i < names.size() && i < lists.size(); ++i) {
    const auto* choice = lists[i].current(params_);
    names[i] = choice ? std::string(choice->name) : std::string("custom");
  }
  selections_cache_.emplace(params_, names);
  return names;
}

}  // namespace tessaline::live
