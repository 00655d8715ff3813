/*
 * Makes a wind or a piano engine from a parameter record and the spec's settings, working on its
 * own copy of the record.
 */
#include "tessaline/sound/engine_spec.hpp"

#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"

namespace tessaline {

std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> EngineSpec::build(
    const tessaline_core::params::Params& params, double sample_rate) const {
  tessaline_core::params::Params copy = params;
  if (dynamics > 0) {
    // A refused override ends the build with its error, before an engine is made.
    if (auto set = copy.set("dynamics", dynamics); !set) return std::unexpected(set.error());
  }
  if (params.get("engine") >= 0.5) {
    // The wind engine takes neither quality nor use; those two reach the piano engine alone.
    return std::make_unique<tessaline_core::stream::winds::WindsEngine>(copy, sample_rate, seed);
  }
  namespace synth = tessaline_core::stream::synth;
  return std::make_unique<synth::SynthEngine>(copy, sample_rate, quality, seed,
                                              use == EngineUse::Live ? synth::Prefetch::On : synth::Prefetch::Off);
}

}  // namespace tessaline
