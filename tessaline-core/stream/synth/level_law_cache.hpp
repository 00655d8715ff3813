#pragma once
// The level law kept between runs beside the dynamics table: measuring it takes 440 note models
// at every start of a final-quality engine, reading it back a few kilobytes. Construction only
// (any thread but the sound thread); TESSALINE_NO_CACHE turns it off.
#include <optional>
#include <string>
#include <vector>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/render/quality_level.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/util/kept_values.hpp"

namespace tessaline_core::stream::synth {

// What a measurement of the piano reads besides its settings and the build: the TESSALINE_APART
// factor in effect, the movement shares, the tables' override files, and the processor features
// and floating-point mode that the code paths and FFT plans follow.
std::string measurement_context(double apart);

// The key text of an engine's level law: the resolved parameters (curves too), the sample rate,
// the quality, the seed and the measurement's context.
std::string level_law_key(const model::Model& model, render::QualityLevel quality, double apart);

// The cache file of a key text; nothing when there is no cache.
std::optional<util::KeptFile> level_law_file(const std::string& key);

// The table of a valid cache file for `key`: the 440 levels row by row and a check value over them.
std::optional<std::vector<LevelRow>> read_level_law(const std::string& key);
// Writes the file through a fresh name renamed into place; false on failure.
bool write_level_law(const std::string& key, const std::vector<LevelRow>& law);

// The level law of `view`: read from the cache file of `key` when it is valid, else measured
// (level_law) and stored, a failure to store only costing the next run a measurement. Either way
// the same table bit for bit.
std::vector<LevelRow> kept_level_law(const LawView& view, const std::string& key);

}  // namespace tessaline_core::stream::synth
