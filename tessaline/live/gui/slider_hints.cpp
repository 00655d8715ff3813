/*
 * Finds a slider's hint in a JSON table carried in the program and builds the line that describes
 * a slider. The first lookup parses the table into a map that stays for the rest of the run. The
 * info line combines the hint with the knob's range and preset value, and falls back on the knob's
 * own help text where the table has no entry.
 */
#include "tessaline/live/gui/slider_hints.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tessaline/live/knob_steps.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/panels.hpp"

namespace tessaline::live::gui {

namespace assets {
extern const unsigned char slider_hints_json[];
extern const std::size_t slider_hints_json_size;
}  // namespace assets

namespace {

// Keys beginning "_" are notes to the reader; values that are not text are left out.
const std::map<std::string, std::string, std::less<>>& hints() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> t;
    const auto* bytes = reinterpret_cast<const char*>(assets::slider_hints_json);
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is not an
    // object, so the table stays empty.
    const nlohmann::json doc = nlohmann::json::parse(bytes, bytes + assets::slider_hints_json_size, nullptr, false);
    if (!doc.is_object()) return t;
    for (const auto& [key, value] : doc.items()) {
      if (!key.starts_with('_') && value.is_string()) t.emplace(key, value.get<std::string>());
    }
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::string_view> slider_hint(std::string_view name) {
  const auto& t = hints();
  const auto at = t.find(name);
  if (at == t.end()) return std::nullopt;
  // The view points into the static table, so it stays valid after the call.
  return at->second;
}

std::size_t hint_count() { return hints().size(); }

std::string info_number(double v) {
  // The size without its sign picks the decimals: -12.5 gives "-12.5", 5 gives "5.00", and 99.96
  // rounds to "100.0".
  const double m = std::abs(v);
  if (m >= 100 || (m >= 10 && v == std::round(v))) return fmt::format("{:.0f}", v);
  if (m >= 10) return fmt::format("{:.1f}", v);
  return fmt::format("{:.2f}", v);
}

std::string slider_info(std::string_view name, double preset_value, bool changed) {
  const ParamSpec& spec = knob_spec(name);
  const std::string value = choice_knob(name) ? knob_text(preset_value, spec) : info_number(preset_value);
  return fmt::format("{}: {}  [{} .. {}], in the preset {}{}", knobs::label(name), slider_hint(name).value_or(spec.help),
                     info_number(spec.min), info_number(spec.max), value, changed ? "  ·  * = changed, not saved" : "");
}

}  // namespace tessaline::live::gui
