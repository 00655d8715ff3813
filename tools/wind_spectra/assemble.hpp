#pragma once
// The stored spectra from the measurements: each record's rows from its recording's levels, less
// the fixed tone corrections its instrument's fast table adds back (so that the engine plays the
// recording's spectrum); keys outside the recorded span from the nearest measured key; records
// without a recording from the model; the trumpet's key 69 the fixed anchor rows.
#include <array>
#include <cstdint>
#include <map>
#include <expected>
#include <string>
#include <vector>

#include "measurements.hpp"

namespace wind_spectra {

// The trumpet's key whose rows are fixed, whatever the recording says.
inline constexpr std::uint8_t kAnchorKey = 69;

struct Assembled {
  std::vector<std::uint8_t> bytes;  // the stored form of all 26 records
  std::vector<std::string> filled;  // one line per run of rows not measured, and where they came from
  // Per measured record, whether each layer (soft, middle, loud) comes from the recordings.
  std::map<std::string, std::array<bool, 3>, std::less<>> recorded_layers;
};

// Errors: a row of an unknown record, a key outside its record's range, or a row given twice.
std::expected<Assembled, std::string> assemble_spectra(const std::vector<MeasuredRow>& rows);

// The instrument (0..29) whose own record this is: the first that names it.
std::size_t instrument_of(std::string_view record);

}  // namespace wind_spectra
