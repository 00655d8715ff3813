/*
 * Builds the presets, parameters and selections listings as complete strings; printing them is
 * left to the caller. Each function picks its form from its args record, with one branch for
 * aligned text and another that fills a json document and serialises it at the end. The engine's
 * parameter catalogue supplies the names: engine presets are matched to it by position, while the
 * parameter listing looks each value up by name. Numbers in the documents go through
 * text::json_number.
 */
#include "tessaline/cli/listings.hpp"

#include <array>
#include <fmt/format.h>
#include <string_view>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline/text/json_text.hpp"
#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/knobs/knob_groups.hpp"
#include "tessaline/knobs/label.hpp"

namespace tessaline::cli {
namespace {

using tessaline_core::util::num_text;
using nlohmann::json;

// The panel of the player's screen that holds `param`: the piano's panels first, then the winds'
// own.
json panel_of(std::string_view param) {
  // The first match wins, so a knob that appears in both sets of groups reports the panel from the
  // pass with winds false.
  for (const bool winds : {false, true})
    for (const knobs::KnobGroup& g : knobs::groups(winds))
      for (const std::string_view n : g.knobs)
        if (n == param) return std::string(g.name);
  // A parameter on no panel becomes JSON null, which a reader can tell apart from a panel name.
  return nullptr;
}

std::string engine_presets_json() {
  const auto rows = tessaline_core::params::catalogue();
  json doc = json::array();
  for (const auto& info : tessaline_core::params::builtin_presets()) {
    // Built-in data: every listed name builds.
    const auto p = tessaline_core::params::preset(info.name);
    // Starting from an object means a preset that yields no values is still listed, with empty
    // params.
    json values = json::object();
    if (p)
      for (std::size_t i = 0; i < std::min(p->values.size(), rows.size()); ++i)
        values[std::string(rows[i].name)] = text::json_number(p->values[i]);
    doc.push_back({{"name", std::string(info.name)},
                   {"description", std::string(info.description)},
                   {"params", std::move(values)}});
  }
  return text::json_text(doc);
}

}  // namespace

std::string presets_listing(const PresetsArgs& args) {
  if (args.json) return engine_presets_json();
  // Reached only when json is false: with both flags set, the engine presets win. This document
  // describes the built-ins by name and kind and carries no parameter values.
  if (args.list_json) {
    json doc = json::array();
    // name and preset hold the same string, and an empty family is written as null.
    for (const auto& b : tessaline::built_ins())
      doc.push_back({{"name", b.name},
                     {"preset", b.name},
                     {"kind", b.family.empty() ? json(nullptr) : json(b.family)},
                     {"description", b.description}});
    return text::json_text(doc);
  }
  std::string out = "Sorvane's presets (--preset \"Horn Section\"):\n";
  // The name column is padded to 20 characters; a longer name is not cut and pushes its
  // description right.
  for (const auto& b : tessaline::built_ins()) out += fmt::format("{:<20} {}\n", b.name, b.description);
  return out;
}

// Only the JSON form loads the default player preset, so only it can return an error; the text
// form reads the catalogue alone.
std::expected<std::string, std::string> params_listing(const ParamsArgs& args) {
  const auto rows = tessaline_core::params::catalogue();
  if (!args.json) {
    std::string out;
    for (const auto& r : rows)
      out += fmt::format("{:<20} {:>7} [{} .. {}]  {}\n", r.name, num_text(r.default_value), num_text(r.min),
                         num_text(r.max), r.help);
    return out;
  }
  const auto preset = tessaline::player_preset("default");
  if (!preset) return std::unexpected(preset.error());
  json doc = json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const auto index = tessaline_core::params::Params::index(r.name);
    // The preset's value is used when the name has an index within its values; otherwise the
    // catalogue default stands in, so each row has a number.
    const double value = index && *index < preset->values.size() ? preset->values[*index] : r.default_value;
    // Stays null when the preset holds no curve for this parameter. That is separate from the
    // "curve" field below, which says whether the parameter takes one.
    json curve = nullptr;
    for (const auto& [at, bars] : preset->curves)
      if (index && at == *index) {
        curve = json::array();
        // Bars are stored as offsets from the parameter's value and written as absolute numbers:
        // value 0.5 with a bar of -0.1 gives 0.4.
        for (double b : bars) curve.push_back(text::json_number(b + value));
      }
    doc.push_back({{"name", std::string(r.name)},
                   {"label", knobs::label(r.name)},
                   {"panel", panel_of(r.name)},
                   {"hint", std::string(r.help)},
                   {"min", text::json_number(r.min)},
                   {"max", text::json_number(r.max)},
                   {"default", text::json_number(r.default_value)},
                   {"wendmark", text::json_number(value)},
                   {"curve", tessaline_core::params::takes_curve(r.name)},
                   {"wendmark_curve", std::move(curve)}});
  }
  return text::json_text(doc);
}

std::string selections_listing(const SelectionsArgs& args) {
  const auto selectors = tessaline_core::selections::selectors();
  if (!args.json) {
    std::string out;
    for (const auto& s : selectors) {
      const std::string lower = tessaline_core::util::ascii_lower(s.name);
      std::string joined;
      // The separator is added only once something is joined, so two panels A and B give "A, B".
      for (auto p : s.panels) joined += (joined.empty() ? "" : ", ") + std::string(p);
      out += fmt::format("{} (--{}): sets {}\n", s.name, lower, joined);
      for (const auto& c : s.choices) out += fmt::format("  {:<15} {}\n", c.name, c.description);
    }
    return out;
  }
  json doc = json::array();
  for (const auto& s : selectors) {
    // An explicit array keeps a selector without panels as [] where a default json would be null.
    json panel_names = json::array();
    for (auto p : s.panels) panel_names.push_back(std::string(p));
    json choices = json::array();
    for (const auto& c : s.choices) {
      json knobs = json::object();
      for (const auto& [k, v] : s.values(c)) knobs[std::string(k)] = text::json_number(v);
      choices.push_back({{"name", std::string(c.name)}, {"about", std::string(c.description)}, {"knobs", knobs}});
    }
    doc.push_back({{"name", std::string(s.name)}, {"panels", panel_names}, {"choices", choices}});
  }
  return text::json_text(doc);
}

}  // namespace tessaline::cli
