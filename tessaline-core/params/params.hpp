#pragma once
// The sound parameters: a fixed catalogue of named knobs, and the record of one preset's values
// with optional per-key curves on seven of them. A Params is a plain value, copied between threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline_core::params {

// One catalogue row. Every row has min <= default_value <= max (checked at compile time), so
// clamping to a row's range is always well defined.
struct ParamSpec {
  std::string_view name;  // lower case with underscores
  std::string_view help;  // one paragraph, shown beside the knob and in the listing
  double min;
  double max;
  double default_value;  // the value of a fresh record
};

inline constexpr std::size_t kParamCount = 139;

// The catalogue in its fixed order; a row's index is the parameter's identity everywhere.
// Static and read-only: any thread, no allocation.
std::span<const ParamSpec> catalogue();

// Offsets at C1, C2, ..., C8 (MIDI 24, 36, ..., 108).
using Bars = std::array<double, 8>;

// Whether the knob of this exact name (no aliases) is one of the seven that take a curve.
bool takes_curve(std::string_view name);

// By-name reads (get, index, output_gain_db) search the catalogue and never allocate; everything
// that returns a record or a message allocates, so none of it belongs on the sound thread.
// A record whose values were cut short (the fields are public) reads the missing ones as their
// defaults and grows to hold what is stored; curve entries outside the catalogue are ignored.
class Params {
 public:
  // A fresh record: every catalogue default, no curves.
  Params();

  std::vector<double> values;
  // (catalogue index, bars), ascending by index, never all-zero bars.
  std::vector<std::pair<std::size_t, Bars>> curves;

  // Catalogue index of a name, after the aliases room, room_size and reverb_mix.
  static std::optional<std::size_t> index(std::string_view name);

  // The name must be a catalogue name or alias: any other is a programming error and stops the
  // program with "unknown param {name}". Outside text is checked with index() first.
  double get(std::string_view name) const;
  // The same read over a bare array of values in catalogue order.
  static double get_from(std::span<const double> values, std::string_view name);

  // Stores the value unchanged if finite and within its row's [min, max]; "pattern" is taken and
  // ignored. On failure the record is unchanged.
  std::expected<void, std::string> set(std::string_view name, double value);
  // (name, value) in catalogue order, as many as the shorter of the catalogue and values.
  std::vector<std::pair<std::string_view, double>> iter() const;
  std::optional<Bars> curve(std::string_view name) const;
  // Only the seven curve knobs, by exact name (no aliases); every bar finite and within the row's
  // span. Eight zero bars remove the curve.
  std::expected<void, std::string> set_curve(std::string_view name, const Bars& bars);
  // "name=value", blanks around both parts trimmed.
  std::expected<void, std::string> apply_override(std::string_view text);
  // "name=b1,...,b8", blanks around every part trimmed.
  std::expected<void, std::string> apply_curve(std::string_view text);

  // The record as one MIDI key hears it: curves folded in and clamped; no curves in the result.
  Params on_key(std::uint8_t key) const;
  // The tone macro and resonance_mix worked into the knobs they drive.
  Params resolved() const;
  // gain + piano_level + style_level + space_level, in dB.
  double output_gain_db() const;

  // "Params { values: [...], curves: [...] }"
  std::string debug() const;

  friend bool operator==(const Params&, const Params&) = default;
};

// One of the built-in presets by exact name, or "unknown preset '{name}' (see `sorvane-cli presets`)".
std::expected<Params, std::string> preset(std::string_view name);

struct BuiltinPreset {
  std::string_view name;
  std::string_view description;
};
// The built-in presets' names and descriptions, in their listing order.
std::span<const BuiltinPreset> builtin_presets();

}  // namespace tessaline_core::params
