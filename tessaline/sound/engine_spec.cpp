#include "tessaline/sound/engine_spec.hpp"

#include "tessaline-core/stream/winds/winds_engine.hpp"
#include "tessaline/presets/builtin.hpp"

namespace tessaline {

std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> EngineSpec::build(
    const tessaline_core::params::Params& params, double sample_rate) const {
  tessaline_core::params::Params copy = params;
  if (dynamics > 0) {
    if (auto set = copy.set("dynamics", dynamics); !set) return std::unexpected(set.error());
  }
  if (params.get("engine") >= 0.5) {
    return std::make_unique<tessaline_core::stream::winds::WindsEngine>(copy, sample_rate, seed);
  }
  // FIXME: the modelled piano engine is not in this build yet; point the user at what plays.
  std::string names;
  for (const BuiltIn& b : built_ins()) names += (names.empty() ? "" : ", ") + b.name;
  return std::unexpected("the piano engine is not in this build yet; choose one of the wind presets: " + names);
}

}  // namespace tessaline
