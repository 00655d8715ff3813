#pragma once
// How an engine is made for a parameter record, besides the record: seed, dynamic-range override
// and quality. Every place that needs an engine for a preset or a layer goes through build().
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/quality_level.hpp"
#include "tessaline-core/stream/engine.hpp"

namespace tessaline {

// What the engine is built for: only the live player announces coming notes, so only its piano
// engines start the note prefetcher's workers.
enum class EngineUse { Offline, Live };

struct EngineSpec {
  std::uint64_t seed = 1;
  // Above 0 it replaces the record's "dynamics" in the engine built; 0, less or NaN leaves it.
  double dynamics = 0.0;
  tessaline_core::render::QualityLevel quality = tessaline_core::render::QualityLevel::Final;
  EngineUse use = EngineUse::Offline;

  // The wind engine for "engine" at 0.5 or more, else the piano engine. The caller's record is
  // never changed. Any thread but the sound thread (construction is heavy).
  std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> build(
      const tessaline_core::params::Params& params, double sample_rate) const;
};

}  // namespace tessaline
