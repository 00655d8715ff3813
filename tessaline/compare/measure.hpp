#pragma once
// A piece's versions measured as each file is decoded at the playback rate, holding none of them
// whole: their lengths, the gains that match their loudness, and the memory that holding them all
// would take. Calling thread (never the sound thread): reads files, allocates, plans FFTs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline/compare/sets.hpp"

namespace tessaline::compare {

inline constexpr double kMatchedDb = -26.0;
inline constexpr double kPeakCeiling = 0.8912509381337456;  // -1 dBFS

// Decodes the file into `frames` piece by piece at `rate` Hz (resampled when the file has another
// rate), both channels of one length each time. Errors read "{path}: {reason}".
std::expected<void, std::string> decode_at_rate(
    const std::filesystem::path& path, std::uint32_t rate,
    const std::function<void(std::span<const float> left, std::span<const float> right)>& frames);

struct Measured {
  std::vector<std::uint64_t> frames;  // each audio version's length at the rate (not the MIDI one)
  std::vector<double> gains;          // what matching multiplies each by; 1 without matching
  std::vector<double> offsets_db;     // those gains as the level change they make
  std::uint64_t length = 0;           // the shortest version's frames
  bool midi = false;                  // the set has a "MIDI out" version, played as silence

  // Bytes that holding every version as f32 stereo takes, the silent MIDI version's included.
  std::uint64_t held_bytes() const;
};

// Every audio version of the set (its MIDI file passed over) at `rate`: every clip brought to the
// same A-weighted level, then the whole set so that its loudest peak sits on -1 dBFS.
std::expected<Measured, std::string> measure(const Set& set, double rate, bool match);

// The refusal of a set whose versions, held whole, would take more than half of the machine's
// memory (`memory` bytes): it names both sizes. Nothing when it fits or the memory is not known.
std::expected<void, std::string> check_fits(const Set& set, const Measured& m, std::optional<std::uint64_t> memory);

}  // namespace tessaline::compare
