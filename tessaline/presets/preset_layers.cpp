/*
 * Turns preset text into layers in two steps: the fault checks refuse JSON of the wrong shape,
 * then preset_from_json reads the sound while small readers take the mix fields, which fall back
 * to a default or are clamped instead of failing. A plain object becomes one layer; a "layers"
 * list is checked and read element by element, and the first error ends it with no layers
 * returned. The layer whose room is shared is marked last, once all slots are known. The loader
 * only puts a bounded file read in front.
 */
#include "tessaline/presets/preset_layers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "platform/file_io.hpp"
#include "tessaline-core/util/json_error.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/presets/preset_json.hpp"

namespace tessaline {
namespace {

using tessaline_core::util::clamp;

// "A" to "D" as slots 0 to 3; none for any other text.
std::optional<std::size_t> slot_letter(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  // One upper-case letter and nothing else: "B" gives 1, while "b", "AB" and an empty text give
  // none.
  if (s.size() != 1 || s[0] < 'A' || s[0] > 'D') return std::nullopt;
  return static_cast<std::size_t>(s[0] - 'A');
}

// Null stands both for an absent member and for a value that is no object, so the readers below
// treat null as not given. The pointer leads into `object` and is good only as long as that lives
// unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Channel numbers 1 to 16 become bits 0 to 15: [1, 10] gives 0x0201, and a repeated number changes
// nothing. An absent member, a value that is no list or a list without one usable number gives all
// sixteen channels, so no layer ends up deaf.
std::uint16_t channels_of(const nlohmann::json* v) {
  std::uint16_t bits = 0;
  if (v && v->is_array()) {
    for (const auto& e : *v) {
      // Non-negative integers parse as unsigned; negative ones and floats are skipped.
      if (!e.is_number_unsigned()) continue;
      const auto n = e.get<std::uint64_t>();
      // The range test has to come before the shift: 0 would wrap n - 1, and a large n would shift
      // past the width of the type.
      if (n >= 1 && n <= 16) bits = static_cast<std::uint16_t>(bits | (1u << (n - 1)));
    }
  }
  return bits == 0 ? 0xFFFF : bits;
}

// Clamped as a double and narrowed afterwards, so that a number too large for a float ends at
// `hi`. The 0 for a missing or null member is within both ranges used below.
float number_in(const nlohmann::json* v, double lo, double hi) {
  if (!v || !v->is_number()) return 0.0f;
  return static_cast<float>(clamp(v->get<double>(), lo, hi));
}

// Whole numbers only: 2.0 parses as a float and gives 0, as does null.
std::int8_t octave_of(const nlohmann::json* v) {
  if (!v || !v->is_number_integer()) return 0;
  // Limited while still unsigned: a number above the signed 64-bit maximum would turn negative in
  // the other branch and end at -3 instead of 3.
  if (v->is_number_unsigned())
    return static_cast<std::int8_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), 3));
  return static_cast<std::int8_t>(std::clamp<std::int64_t>(v->get<std::int64_t>(), -3, 3));
}

// What a preset file's top level and its layers give meaning to; name order.
constexpr std::array<std::string_view, 8> kFileMembers = {"base",   "curves", "description", "family",
                                                          "layers", "name",   "params",      "room"};
// One of these names is enough for layer_fault to accept an element. A member that layer_of begins
// to read belongs here too, or an element holding only that one is refused.
constexpr std::array<std::string_view, 11> kLayerMembers = {"base",  "channels", "curves", "delay",  "description", "family",
                                                            "level", "name",     "octave", "params", "slot"};
// Kept in step with the fields that layer_of reads as numbers; only these are checked for their
// type before reading.
constexpr std::array<std::string_view, 3> kLayerNumbers = {"delay", "level", "octave"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A member read as a number that holds something else is another program's text or a damaged
// one, never to be read as the member's default. Null is how a number that was not finite is
// written.
bool no_number(const nlohmann::json& v) { return !v.is_number() && !v.is_null(); }

// The last return takes whatever is left, so an object would be called a number; call it only once
// an object is ruled out.
const char* kind_of(const nlohmann::json& v) {
  if (v.is_array()) return "a list";
  if (v.is_string()) return "a text";
  if (v.is_boolean()) return "true or false";
  if (v.is_null()) return "null";
  return "a number";
}

std::optional<std::string> top_level_fault(const nlohmann::json& value, std::string_view name,
                                           std::span<const OwnMember> own) {
  if (!value.is_object()) return fmt::format("{}: a preset is a JSON object, not {}", name, kind_of(value));
  // An empty object passes. Otherwise a single known name, the preset's or the caller's, lets the
  // whole object through.
  bool known = value.empty();
  for (const auto& [key, v] : value.items()) {
    known = known || listed(kFileMembers, key);
    const auto m = std::find_if(own.begin(), own.end(), [&](const OwnMember& o) { return o.name == key; });
    if (m == own.end()) continue;
    known = true;
    if (m->number && no_number(v)) return fmt::format("{}: '{}' must be a number", name, key);
  }
  if (!known) return fmt::format("{}: none of its members is a preset's", name);
  // A null "layers" is refused here as well, so preset_layers may take any "layers" it finds for
  // an array.
  if (const auto it = value.find("layers"); it != value.end() && !it->is_array())
    return fmt::format("{}: 'layers' must be a list", name);
  return std::nullopt;
}

// `known` stays false for an element that is no object and for an empty one, so both get the same
// message; unlike the top level, an empty layer is a fault. Messages count layers from 1.
std::optional<std::string> layer_fault(const nlohmann::json& element, std::size_t i, std::string_view name) {
  bool known = false;
  if (element.is_object()) {
    for (const auto& [key, v] : element.items()) {
      known = known || listed(kLayerMembers, key);
      if (listed(kLayerNumbers, key) && no_number(v))
        return fmt::format("{}: layer {}: '{}' must be a number", name, i + 1, key);
    }
  }
  if (!known) return fmt::format("{}: layer {} holds nothing of a layer", name, i + 1);
  return std::nullopt;
}

std::expected<LayerPreset, std::string> layer_of(const nlohmann::json& element, std::size_t i,
                                                 std::string_view default_base) {
  auto params = preset_from_json(element, default_base);
  if (!params) return std::unexpected(params.error());
  LayerPreset layer;
  layer.params = std::move(*params);
  // Without a usable letter the position decides, capped at 3: the second element goes to slot B,
  // the sixth to D. Nothing keeps two layers from sharing a slot.
  const std::size_t by_position = std::min<std::size_t>(i, 3);
  layer.slot = by_position;
  if (const auto* s = member(element, "slot");
      s && s->is_string() && s->get_ref<const std::string&>().size() == 1) {
    layer.slot = slot_letter(*s).value_or(by_position);
  }
  layer.channels = channels_of(member(element, "channels"));
  layer.level = number_in(member(element, "level"), -40.0, 12.0);
  layer.octave = octave_of(member(element, "octave"));
  layer.delay = number_in(member(element, "delay"), 0.0, 250.0);
  return layer;
}

}  // namespace

std::expected<PresetLayers, std::string> preset_layers(std::string_view text, std::string_view name,
                                                       std::string_view default_base, std::span<const OwnMember> own) {
  auto parsed = tessaline_core::util::parse_json(text);
  if (!parsed) return std::unexpected(fmt::format("invalid {}: {}", name, parsed.error()));
  // `layers` and `element` point into this value, so it has to stay in place until the last layer
  // is read.
  const nlohmann::json value = std::move(*parsed);
  if (auto fault = top_level_fault(value, name, own)) return std::unexpected(std::move(*fault));

  PresetLayers out;
  const auto* layers = member(value, "layers");
  if (!layers) {
    auto params = preset_from_json(value, default_base);
    if (!params) return std::unexpected(params.error());
    // The mix fields keep their defaults: "slot", "level" and the like at the top level have no
    // effect on a plain file.
    out.layers.push_back(LayerPreset{.params = std::move(*params), .room_layer = true});
    return out;
  }

  // Refusing an empty list keeps the result from being without layers and makes out.layers[room]
  // below valid.
  if (layers->empty()) return std::unexpected(fmt::format("{}: no layers in it", name));
  out.layered = true;
  out.layers.reserve(layers->size());
  for (std::size_t i = 0; i < layers->size(); ++i) {
    if (auto fault = layer_fault((*layers)[i], i, name)) return std::unexpected(std::move(*fault));
    auto layer = layer_of((*layers)[i], i, default_base);
    if (!layer) return std::unexpected(layer.error());
    out.layers.push_back(std::move(*layer));
  }
  // Index 0 serves when "room" is absent, is no letter A to D or names a slot no layer took. With
  // layers in slots B and D, "D" marks index 1 and "A" falls back to index 0. Where two layers
  // share the slot, the first is marked.
  std::size_t room = 0;
  if (const auto* r = member(value, "room")) {
    if (const auto slot = slot_letter(*r)) {
      const auto it = std::find_if(out.layers.begin(), out.layers.end(),
                                   [&](const LayerPreset& l) { return l.slot == *slot; });
      if (it != out.layers.end()) room = static_cast<std::size_t>(it - out.layers.begin());
    }
  }
  out.layers[room].room_layer = true;
  return out;
}

std::expected<PresetLayers, std::string> load_preset_layers(const std::filesystem::path& path,
                                                            std::string_view default_base) {
  const auto bytes = platform::read_bounded(path, kPresetFileLimit);
  if (!bytes)
    return std::unexpected(
        fmt::format("cannot read preset file {}: {}", path.string(), platform::bounded_read_text(bytes.error())));
  // A view into `bytes`, not a copy; `bytes` lives until the parsing is done.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return preset_layers(text, fmt::format("preset file {}", path.string()), default_base);
}

}  // namespace tessaline
