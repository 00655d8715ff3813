#include "tessaline/presets/preset_json.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline {
namespace {

using tessaline_core::params::Bars;
using tessaline_core::params::Params;
using tessaline_core::util::clamp;

// A "params" member: its number, or none when the JSON value is not a number.
using ParamMembers = std::map<std::string, std::optional<double>>;
// A "curves" member: its numeric elements in order (others dropped), or none when not an array.
using CurveMembers = std::map<std::string, std::optional<std::vector<double>>>;

// Only what reading needs is taken out of the JSON value, so a deeply nested value elsewhere in
// the object is never copied (copying a JSON tree recurses once per level).
std::optional<ParamMembers> params_of(const nlohmann::json& object) {
  const auto it = object.find("params");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  ParamMembers members;
  for (const auto& [name, v] : it->items()) {
    members.emplace(name, v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt);
  }
  return members;
}

std::optional<CurveMembers> curves_of(const nlohmann::json& object) {
  const auto it = object.find("curves");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  CurveMembers members;
  for (const auto& [name, v] : it->items()) {
    if (!v.is_array()) {
      members.emplace(name, std::nullopt);
      continue;
    }
    std::vector<double> numbers;
    for (const auto& e : v) {
      if (e.is_number()) numbers.push_back(e.get<double>());
    }
    members.emplace(name, std::move(numbers));
  }
  return members;
}

// Files saved before "damper_scale" read the knob as the strength itself (0 to 3); today the
// strength is the square of the knob.
void convert_damper_scale(std::optional<ParamMembers>& params, std::optional<CurveMembers>& curves,
                          const Params& base) {
  if (params && params->contains("damper_scale")) return;
  std::optional<double> d;
  if (params) {
    if (const auto it = params->find("damper"); it != params->end()) d = it->second;
  }
  std::optional<std::vector<double>>* c = nullptr;
  if (curves) {
    if (const auto it = curves->find("damper"); it != curves->end() && it->second) c = &it->second;
  }
  double r = base.get("damper");
  if (d) {
    (*params)["damper"] = std::sqrt(clamp(*d, 0.0, 1.0));
    (*params)["damper_scale"] = 1.0;
    r = *d;
  }
  if (c) {
    const double at_r = std::sqrt(clamp(r, 0.0, 1.0));
    for (double& o : **c) o = std::sqrt(clamp(r + o, 0.0, 1.0)) - at_r;
  }
}

constexpr std::size_t kFullFile = 41;

}  // namespace

std::expected<Params, std::string> preset_from_json(const nlohmann::json& value,
                                                    std::string_view default_base) {
  // Anything else is another program's file or a damaged one: read as the base it would replace
  // the user's sound with that sound.
  if (!value.is_object()) return std::unexpected(std::string("preset file: a preset must be a JSON object"));
  if (const auto it = value.find("params"); it != value.end() && !it->is_object())
    return std::unexpected(std::string("preset file: 'params' must be an object"));
  std::string base_name(default_base);
  if (const auto it = value.find("base"); it != value.end() && it->is_string()) {
    base_name = it->get<std::string>();
  }
  auto made = tessaline_core::params::preset(base_name);
  if (!made) return std::unexpected(made.error());
  Params rec = std::move(*made);

  auto params = params_of(value);
  auto curves = curves_of(value);
  convert_damper_scale(params, curves, rec);

  // A full file names (nearly) every parameter and carries its own curves.
  const bool full = params && params->size() >= kFullFile;
  if (full && !rec.curves.empty()) {
    const auto table = tessaline_core::params::catalogue();
    const auto base_curves = rec.curves;
    for (const auto& [index, bars] : base_curves) {
      if (index < table.size()) (void)rec.set_curve(table[index].name, Bars{});
    }
  }

  if (curves) {
    for (const auto& [name, numbers] : *curves) {
      if (!numbers || numbers->size() != 8) {
        return std::unexpected(fmt::format("preset file: the curve of '{}' must be {} numbers", name, 8));
      }
      Bars bars;
      std::copy(numbers->begin(), numbers->end(), bars.begin());
      if (auto r = rec.set_curve(name, bars); !r) return std::unexpected(r.error());
    }
  }

  if (!params) return rec;
  const auto has = [&](std::string_view name) { return params->contains(std::string(name)); };
  std::optional<std::string> error;
  const auto put = [&](bool when, std::string_view name, double v) {
    if (error || !when) return;
    if (auto r = rec.set(name, v); !r) error = r.error();
  };

  put(full && !has("tone_match"), "tone_match", 0);
  for (const auto& [name, number] : *params) {
    if (error) break;
    if (!number) return std::unexpected(fmt::format("preset file: '{}' must be a number", name));
    if (name == "character") {
      put(true, name, *number > 100.0 ? 100.0 : *number);  // older files hold up to 400; NaN stays refused
    } else if (name == "seed_voice") {
      put(true, "seed_range", *number);
    } else if (name != "size_model") {  // the older name of build_model, taken below
      put(true, name, *number);
    }
  }

  // Parameters added after a file was saved get the value that keeps its sound.
  const auto fill = [&](std::string_view name, double v) { put(full && !has(name), name, v); };
  fill("purity", 0);
  {
    bool seeded = full;
    for (std::string_view n : {"seed_range", "seed_voice", "seed_spread", "seed_depth", "seed_texture",
                               "key_variation", "attractor", "template"}) {
      seeded = seeded || has(n);
    }
    put(!has("character") && !has("seed_knobs") && seeded, "seed_knobs", 1);
  }
  fill("treble_motion", 0);
  fill("treble_fall", 0);
  fill("top_balance", 0);
  if (const auto it = params->find("size_model"); it != params->end() && it->second) {
    put(true, "build_model", *it->second);
  } else {
    fill("build_model", 0);
  }
  for (std::string_view n :
       {"purity_model", "key_phases", "even_keys", "movement_model", "soft_model", "ring_even", "top_decay",
        "tuning_model", "prompt_model", "top_dampers", "between_keys", "even_tone"}) {
    fill(n, 0);
  }
  fill("body_low", 1);
  fill("regulation_model", 0);
  {
    bool reverb_named = full;
    for (const auto& [name, number] : *params) {
      reverb_named = reverb_named || name.starts_with("reverb_") || name == "room_size" || name == "room";
    }
    put(!has("reverb_character") && reverb_named, "reverb_character", 0);
  }
  fill("impact", 0);
  if (!has("measured_strike")) {
    if (!full && !has("impact")) {
      if (error) return std::unexpected(*error);
      return rec;
    }
    put(true, "measured_strike", std::fmin(rec.get("impact"), 1.0));
  }
  fill("strike", 0);
  fill("release_cutoff", -50);
  fill("ping", 0);
  fill("bell", 0);
  fill("regulation", 0);
  put(full && !has("seed_range") && !has("seed_voice"), "seed_range", 0);
  fill("resonance_model", 0);
  fill("stereo_low", 0.35);
  fill("damper_drop", rec.get("tone_match") * 11);
  fill("beat_model", 0);
  fill("ring_model", 0);
  if (error) return std::unexpected(*error);
  return rec;
}

void with_curves(nlohmann::json& preset,
                 std::span<const std::pair<std::size_t, tessaline_core::params::Bars>> curves) {
  if (curves.empty() || !preset.is_object()) return;
  const auto table = tessaline_core::params::catalogue();
  nlohmann::json out = nlohmann::json::object();  // members kept in name order
  for (const auto& [index, bars] : curves) {
    if (index >= table.size()) continue;
    nlohmann::json offsets = nlohmann::json::array();
    for (double o : bars) {
      if (std::isfinite(o)) {
        offsets.push_back(o);
      } else {
        offsets.push_back(nullptr);
      }
    }
    out[std::string(table[index].name)] = std::move(offsets);
  }
  preset["curves"] = std::move(out);
}

}  // namespace tessaline
