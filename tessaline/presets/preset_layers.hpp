#pragma once
// Preset files read into the layers the player mixes: a plain file gives one layer, a layered
// file ("layers": [...]) one per element. Pure functions apart from the file read; any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-core/params/params.hpp"

namespace tessaline {

// One layer of a preset file. level, delay, channels and octave are what the layer mix's
// settings take; every field is already within the range given here.
struct LayerPreset {
  tessaline_core::params::Params params;
  std::size_t slot = 0;             // 0 to 3: slots A to D
  float level = 0.0f;               // dB, -40 to 12
  float delay = 0.0f;               // ms, 0 to 250
  std::uint16_t channels = 0xFFFF;  // bit c: MIDI channel c + 1 reaches the layer
  std::int8_t octave = 0;           // -3 to 3
  bool room_layer = false;          // its room is the one the layers share

  friend bool operator==(const LayerPreset&, const LayerPreset&) = default;
};

// A preset is a few kilobytes of JSON; a device or an endless FIFO is refused at this limit.
inline constexpr std::size_t kPresetFileLimit = std::size_t{4} << 20;

struct PresetLayers {
  std::vector<LayerPreset> layers;  // never empty
  bool layered = false;             // the file had a "layers" array

  friend bool operator==(const PresetLayers&, const PresetLayers&) = default;
};

// A top-level member that a caller reads beside a preset's own (a state's volume, say).
struct OwnMember {
  std::string_view name;
  bool number = false;  // must be a JSON number, or null for none
};

// `name` is how the text is called in messages ("invalid {name}: ...", "{name}: no layers in
// it"); `default_base` goes to preset_from_json for every layer. Only a preset is read: a JSON
// object whose members, if it has any, include one a preset file or `own` gives meaning to;
// "layers", when there, a list of objects that each hold a member of a layer; and every member
// read as a number a number or null. Members nothing reads are passed over. Layer fields out of
// range are clamped; the first error of any layer's parameters ends reading.
std::expected<PresetLayers, std::string> preset_layers(std::string_view text, std::string_view name,
                                                       std::string_view default_base,
                                                       std::span<const OwnMember> own = {});

// As preset_layers for the file at `path`, named "preset file <path>".
std::expected<PresetLayers, std::string> load_preset_layers(const std::filesystem::path& path,
                                                            std::string_view default_base);

}  // namespace tessaline
