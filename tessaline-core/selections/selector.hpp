#pragma once
// The three short lists of named settings ("Piano", "Style", "Space"). A choice sets every knob
// its list governs, to its own value or back to the catalogue default, plus the list's level
// knob that keeps the choices of a list equally loud. Built-in, read-only tables.
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline_core::params {
class Params;
}

namespace tessaline_core::selections {

using Setting = std::pair<std::string_view, double>;

struct Choice {
  std::string_view name;
  std::string_view description;  // one line, shown to the user
  std::span<const Setting> values;
  std::optional<std::string_view> reverb;  // a name among dsp::reverb_types()
  double level;                            // dB, for the list's level knob
};

struct Selector {
  std::string_view name;
  std::string_view letter;  // the window's shortcut letter; unused here
  std::span<const std::string_view> panels;
  std::string_view level;                   // the level knob, also first of `knobs`
  std::span<const std::string_view> knobs;  // every parameter the list governs
  std::span<const Choice> choices;

  // The first choice whose plain() name equals plain(name), or none (not an error: the caller
  // reports it).
  const Choice* find(std::string_view name) const;

  // One pair per knob, in knob order: the catalogue default, then the reverb type's six values,
  // then the choice's own pairs (a later pair wins), then the level. A table fault (unknown
  // reverb type, a pair outside the knobs) stops the program with a message naming the choice.
  std::vector<Setting> values(const Choice& choice) const;

  // Sets every pair of values() in order; a refused value is a table fault and stops the program.
  void apply(const Choice& choice, params::Params& p) const;

  // The first choice whose values() the record matches within 1e-9, the level knob aside; with
  // the reverb off in both the record and the choice its other five knobs are not compared.
  // None means the knobs were changed by hand ("custom").
  const Choice* current(const params::Params& p) const;
};

// The built-in lists.
const Selector& piano();
const Selector& style();
const Selector& space();
// Piano, Style, Space.
std::span<const Selector> selectors();

}  // namespace tessaline_core::selections
