#pragma once
// The sound being edited in the current slot: its parameters, the preset they came from and its
// name, the undo snapshots, the dynamic range and engine options every build takes, the touch
// curve and its keyboard, a running comparison, the curve box's state for Cancel, the cached
// selection names and when its rebuild is due. Window's thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tessaline/live/slots.hpp"
#include "tessaline/touch/touch.hpp"

namespace tessaline::live {

// A running comparison: the other preset plays in layer 4.
struct Compare {
  std::string other_name;
  tessaline_core::params::Params other;
  tessaline_core::params::Params own;  // params when the comparison started
  std::string own_name;
  std::vector<std::pair<std::string, std::string>> differing;  // (panel, slider)
  std::vector<std::string> marked;
  double blend = 0.0;
  bool preset_flag = false;
  bool hidden_differences = false;
  bool hears_other = false;
  bool undo_pushed = false;
};

class EditedSound {
 public:
  using Params = tessaline_core::params::Params;
  using Bars = tessaline_core::params::Bars;
  using Instant = std::chrono::steady_clock::time_point;
  // Snapshots beyond this many drop the oldest.
  static constexpr std::size_t kUndoDepth = 50;

  const Params& params() const { return params_; }
  const Params& preset_params() const { return preset_params_; }
  const std::string& preset_name() const { return preset_name_; }
  const std::vector<Params>& undo() const { return undo_; }
  // dB; 0 the instrument's own.
  double dynamics() const { return dynamics_; }
  const EngineSpec& engine_options() const { return engine_options_; }
  const touch::Touch& touch() const { return touch_; }
  // The keyboard whose curve is in use ("" for none).
  const std::string& touch_port() const { return touch_port_; }
  const std::optional<Compare>& compare() const { return compare_; }
  // The curve box's slider as it was when the box opened: its bars and its value.
  const std::array<double, 8>& curve_before() const { return curve_before_; }
  double curve_before_value() const { return curve_before_value_; }
  // When the current slot's rebuild starts; none while nothing waits for one.
  const std::optional<Instant>& rebuild_due() const { return rebuild_due_; }
  // params differ from preset_params (values by more than 1e-9, curves at all).
  bool changed() const;
  // The live state as a slot's entry, its undo snapshots with it.
  Slot slot() const { return Slot{params_, preset_params_, preset_name_, undo_}; }

  // One parameter or one curve over the keys; the error is Params' own, and then nothing changed.
  std::expected<void, std::string> set_param(std::string_view name, double value) { return params_.set(name, value); }
  std::expected<void, std::string> set_curve(std::string_view name, const Bars& bars) {
    return params_.set_curve(name, bars);
  }
  // Every parameter at once; the preset stays the one shown.
  void set_params(Params p) { params_ = std::move(p); }
  // A preset's sound in place of the one edited: it is both the sound and its preset. The undo
  // snapshots stay.
  void open(Params p, std::string name);
  // The sound saved as the preset `name`: nothing is unsaved any more.
  void keep_as_preset(std::string name);
  void set_preset_name(std::string name) { preset_name_ = std::move(name); }
  // A slot's entry becomes the live state; the live state as it was is given back, its undo
  // snapshots with it.
  Slot swap(Slot in);

  // A snapshot of params on the undo stack (at most kUndoDepth, the oldest dropped).
  void push_undo();
  // The newest snapshot back into params; false when there is none.
  bool undo_step();
  // The newest snapshot dropped without being taken back.
  void drop_undo_step();
  void clear_undo() { undo_.clear(); }

  // The dynamic range, which every build from now on takes with the engine options.
  void set_dynamics(double db);
  void set_engine_options(const EngineSpec& spec) { engine_options_ = spec; }
  void set_touch(const touch::Touch& curve) { touch_ = curve; }
  void set_touch_port(std::string port) { touch_port_ = std::move(port); }

  // A comparison starts (or replaces the running one).
  void start_compare(Compare c) { compare_ = std::move(c); }
  // The running comparison taken out; none when none runs.
  std::optional<Compare> end_compare();
  // Which side of the comparison is heard; nothing without one.
  void hear(bool other);
  void set_compare_blend(double blend);
  // A slider's lock in the Compare box flipped.
  void flip_compare_mark(std::string_view name);
  // True the first time the running comparison changes the sound, which then pushes its one
  // undo step; false after that or without one.
  bool first_compare_change();

  // Choice `choice` of `list` (a Piano, Style or Space choice) into the sound.
  void choose(const tessaline_core::selections::Selector& list, const tessaline_core::selections::Choice& choice) {
    list.apply(choice, params_);
  }
  // Choice `choice` of `list` into every set of parameters held (the sound, its preset and both
  // sides of a comparison), and whether all of them already have it.
  void apply_everywhere(const tessaline_core::selections::Selector& list,
                        const tessaline_core::selections::Choice& choice);
  bool everywhere(const tessaline_core::selections::Selector& list,
                  const tessaline_core::selections::Choice* choice) const;

  // The curve box opens on `name`: its bars and value kept for Cancel.
  void keep_curve_before(std::string_view name);
  // Cancel of the curve box: `name`'s bars and value as they were kept; true when that changed
  // them.
  bool put_curve_back(std::string_view name);

  // The current Piano, Style and Space choices ("custom" for none), cached per parameter set.
  std::array<std::string, 3> selections();
  // The parameters the cached names were read from and the names; none before the first reading.
  // How many times `selections` has read the parameters rather than answered from its cache.
  std::size_t selections_read() const { return selections_read_; }
  const std::optional<std::pair<Params, std::array<std::string, 3>>>& selections_cache() const {
    return selections_cache_;
  }

  // The rebuild becomes due at `when`, or is due no longer. Only App::sound_changed and
  // App::drop_rebuild call them, so that the time has one writer.
  void set_rebuild_due(Instant when) { rebuild_due_ = when; }
  void drop_rebuild() { rebuild_due_.reset(); }

 private:
  Params params_;
  Params preset_params_;
  std::string preset_name_;
  std::vector<Params> undo_;
  double dynamics_ = 18.0;
  EngineSpec engine_options_;
  touch::Touch touch_;
  std::string touch_port_;
  std::optional<Compare> compare_;
  std::array<double, 8> curve_before_{};
  double curve_before_value_ = 0.0;
  std::optional<std::pair<Params, std::array<std::string, 3>>> selections_cache_;  // Piano, Style, Space
  std::size_t selections_read_ = 0;
  std::optional<Instant> rebuild_due_;
};

}  // namespace tessaline::live
