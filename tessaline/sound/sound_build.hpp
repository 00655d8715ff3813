#pragma once
// The sound options made into what the programs that make sound need: the parameter record of the
// chosen sound, the same on the player's presets, and a ready engine. Any thread but the sound
// thread (engines are heavy to build).
#include <expected>
#include <memory>
#include <string>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tessaline/sound/sound_args.hpp"
#include "tessaline/sound/sound_options.hpp"

namespace tessaline {

// What tessaline::chosen gave for the options: a caller chooses once (a preset file is read and
// parsed once) and builds every record and engine from it.
using ChosenLayers = std::optional<PresetLayers>;

// The first of `layers` (or, without them, the engine preset named by --preset), adjusted by the
// selections, the variation, every --set and every --curve.
std::expected<tessaline_core::params::Params, std::string> sound_params(const SoundArgs& args,
                                                                        const ChosenLayers& layers);
// As above, with the layers chosen for `args`.
std::expected<tessaline_core::params::Params, std::string> sound_params(const SoundArgs& args);

// As sound_params, but an engine preset is taken as the player starts from it.
std::expected<tessaline_core::params::Params, std::string> player_params(const SoundArgs& args);

// The engine for `params` (what sound_params gave for the same options and layers) at `rate`,
// built for offline rendering or for the live player.
std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> sound_engine(
    const SoundArgs& args, const ChosenLayers& layers, const tessaline_core::params::Params& params, double rate,
    EngineUse use = EngineUse::Offline);

}  // namespace tessaline
