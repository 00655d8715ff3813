/*
 * Makes the parameter record and the engine of a chosen sound. The record comes from the first
 * layer, or from a preset by name when no layers were chosen, and then passes through adjust(). An
 * engine for a layered sound does not use that record: each layer's own is adjusted in the same
 * way and its engine placed in a mix.
 */
#include "tessaline/sound/sound_build.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/sound/engine_spec.hpp"

namespace tessaline {
namespace {

// The callers differ only in `base`, which turns the preset's name into a record and is called
// only without layers. Layers, when present, must hold at least one, since the front is taken
// unchecked.
template <class Base>
std::expected<tessaline_core::params::Params, std::string> built(const SoundArgs& args, const ChosenLayers& layers,
                                                                 Base base) {
  std::expected<tessaline_core::params::Params, std::string> params =
      layers ? layers->layers.front().params : base(args.preset);
  if (!params) return params;
  // The record is a copy, so the caller's layers stay unadjusted and can be used again for the
  // engine; adjusting them here would apply the variation and the curves twice.
  if (auto done = adjust(args, *params); !done) return std::unexpected(done.error());
  return params;
}

}  // namespace

std::expected<tessaline_core::params::Params, std::string> sound_params(const SoundArgs& args,
                                                                        const ChosenLayers& layers) {
  return built(args, layers, [](const std::string& name) { return tessaline_core::params::preset(name); });
}

std::expected<tessaline_core::params::Params, std::string> sound_params(const SoundArgs& args) {
  auto layers = chosen(args);
  if (!layers) return std::unexpected(layers.error());
  return sound_params(args, *layers);
}

std::expected<tessaline_core::params::Params, std::string> player_params(const SoundArgs& args) {
  auto layers = chosen(args);
  if (!layers) return std::unexpected(layers.error());
  return built(args, *layers, [](const std::string& name) { return player_preset(name); });
}

std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> sound_engine(
    const SoundArgs& args, const ChosenLayers& layers, const tessaline_core::params::Params& params, double rate,
    EngineUse use) {
  // Dynamics at 0 keeps the value in each record. Every layer is built from this one spec, so all
  // share seed, quality and use.
  const EngineSpec spec{.seed = args.seed, .dynamics = 0.0, .quality = args.quality, .use = use};
  // One layer (or none chosen): `params` already is that layer, adjusted.
  if (!layers || !layers->layered) return spec.build(params, rate);

  // Copied because adjust() changes the records and the caller's layers are const. All are
  // adjusted before the first engine is built, so a bad option fails before the heavy work.
  std::vector<LayerPreset> list = layers->layers;
  for (LayerPreset& layer : list) {
    if (auto done = adjust(args, layer.params); !done) return std::unexpected(done.error());
  }
  auto mix = std::make_unique<tessaline_core::stream::layers::LayerMix>(rate);
  std::uint8_t slots = 0;
  // One bit for each slot in use: layers in slots 0 and 2 give 1 | 4 = 5. The remainder keeps the
  // bit inside the byte.
  for (const LayerPreset& layer : list) slots |= static_cast<std::uint8_t>(1u << (layer.slot % 8));
  // The first layer marked as room layer names the slot for the shared rooms; with none marked,
  // slot 0 is passed.
  const auto room = std::ranges::find_if(list, [](const LayerPreset& l) { return l.room_layer; });
  mix->share_rooms(slots, room == list.end() ? 0 : room->slot);
  for (const LayerPreset& layer : list) {
    auto engine = spec.build(layer.params, rate);
    // Leaving here destroys the mix and the engines already moved into it.
    if (!engine) return std::unexpected(engine.error());
    mix->set(layer.slot, std::move(*engine),
             {.level = layer.level, .delay = layer.delay, .channels = layer.channels, .octave = layer.octave});
  }
  return std::unique_ptr<tessaline_core::stream::Engine>(std::move(mix));
}

}  // namespace tessaline
