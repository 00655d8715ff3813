#pragma once
// Turning the sound options every program shares into a sound: the layers of a built-in preset
// or a preset file, and the selections, variation, overrides and curves applied to a record.
// Any thread but the sound thread.
#include <expected>
#include <optional>
#include <string>

#include "tessaline-core/params/params.hpp"
#include "tessaline/sound/sound_args.hpp"
#include "tessaline/presets/preset_layers.hpp"

namespace tessaline {

// The layers of --preset-file (based on --preset unless that names a built-in preset), else
// of the built-in preset --preset names loosely; nothing when --preset names neither, and the
// caller starts from the engine preset of that name.
std::expected<std::optional<PresetLayers>, std::string> chosen(const SoundArgs& args);

// Applies, in this order, the Piano, Style and Space choices, the variation, every --set, then
// every --curve. The first error ends it; what was applied before stays in `params`.
std::expected<void, std::string> adjust(const SoundArgs& args, tessaline_core::params::Params& params);

}  // namespace tessaline
