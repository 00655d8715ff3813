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

struct ParamSpec {
  std::string_view name;
  std::string_view help;
  double min;
  double max;
  double default_value;
};

inline constexpr std::size_t kParamCount = 139;

// The catalogue in its fixed order; a row's index is the parameter's identity everywhere.
std::span<const ParamSpec> catalogue();

// Offsets at C1, C2, ..., C8 (MIDI 24, 36, ..., 108).
using Bars = std::array<double, 8>;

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

  std::expected<void, std::string> set(std::string_view name, double value);
  std::vector<std::pair<std::string_view, double>> iter() const;
  std::optional<Bars> curve(std::string_view name) const;
  std::expected<void, std::string> set_curve(std::string_view name, const Bars& bars);
  std::expected<void, std::string> apply_override(std::string_view text);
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
