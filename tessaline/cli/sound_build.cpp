#include "tessaline/cli/sound_build.hpp"

#include <utility>

#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tessaline/sound/sound_options.hpp"

namespace tessaline::cli {
namespace {

template <class Base>
std::expected<tessaline_core::params::Params, std::string> built(const SoundArgs& args, Base base) {
  auto layers = chosen(args);
  if (!layers) return std::unexpected(layers.error());
  std::expected<tessaline_core::params::Params, std::string> params =
      *layers ? std::move((*layers)->layers.front().params) : base(args.preset);
  if (!params) return params;
  if (auto done = adjust(args, *params); !done) return std::unexpected(done.error());
  return params;
}

}  // namespace

std::expected<tessaline_core::params::Params, std::string> sound_params(const SoundArgs& args) {
  return built(args, [](const std::string& name) { return tessaline_core::params::preset(name); });
}

std::expected<tessaline_core::params::Params, std::string> player_params(const SoundArgs& args) {
  return built(args, [](const std::string& name) { return player_preset(name); });
}

std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> sound_engine(
    const SoundArgs& args, const tessaline_core::params::Params& params, double rate) {
  const EngineSpec spec{.seed = args.seed, .dynamics = 0.0, .quality = args.quality};
  auto layers = chosen(args);
  if (!layers) return std::unexpected(layers.error());
  // FIXME: a layered preset plays its first layer alone until the layer mix lands; then every
  // layer is adjusted, built and placed in the mix at its slot.
  return spec.build(params, rate);
}

}  // namespace tessaline::cli
