#pragma once
// The piano's natural dynamic range: how loud a preset plays at each velocity, measured by
// rendering a test performance dry through a piano engine and metering it. Kept in memory (64
// settings) and in the user's cache folder, so that the next engine with the same setting, in
// this or a later run of this build of the program, gets it at once.
//
// Any thread but the sound thread: a measurement blocks for seconds and runs three threads;
// everything allocates.
#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/render/quality_level.hpp"

namespace tessaline_core::stream::dynamics {

// dB of each velocity 0..127 relative to velocity 127: never falling, [127] = 0.
using Levels = std::array<double, 128>;

// The key text of a setting: the parameters with those that do not change the dynamics at
// their defaults, the sample rate, the quality and the seed.
std::string key_text(const params::Params& params, double sample_rate, render::QualityLevel quality,
                     std::uint64_t seed);

// The levels of a setting, from memory, the cache file, or a new measurement (stored then).
// An error only when the measurement itself fails (its render refused).
std::expected<std::shared_ptr<const Levels>, std::string> levels(const params::Params& params, double sample_rate,
                                                                 render::QualityLevel quality, std::uint64_t seed);

// One measurement of the (reset) parameters: three keys at nine velocities, on three threads.
std::expected<Levels, std::string> measure(const params::Params& params, double sample_rate,
                                           render::QualityLevel quality, std::uint64_t seed);

// The cache file of a key text (folder, name); nothing without a cache folder or a build id.
std::optional<std::pair<std::filesystem::path, std::string>> kept_file(const std::string& key);
// The levels of a valid cache file: the key text, a line feed and 128 finite, non-decreasing
// values ending at 0 (little-endian f64), nothing else.
std::optional<Levels> read_kept(const std::string& key);
// Writes the file through a fresh name renamed into place; false on failure.
bool write_kept(const std::string& key, const Levels& levels);
// Empties the in-memory table (tests).
void forget_kept();

}  // namespace tessaline_core::stream::dynamics
