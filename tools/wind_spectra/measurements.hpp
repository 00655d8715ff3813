#pragma once
// The measurement file (data/winds/measured.tsv): the recordings' harmonic levels, one line per
// measured key and dynamic layer, from which the stored spectra are built.
//
// Lines starting with '#' are comments (the file's provenance). Every other line holds, separated
// by tabs: record name, the recording it was measured from (bank:program and preset name), key,
// layer (0 soft, 1 middle, 2 loud), velocity, then the 32 harmonics' levels in dB below the
// strongest (0.0 for it; one decimal), "-" for a harmonic above the recording's band.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harmonics.hpp"

namespace wind_spectra {

struct MeasuredRow {
  std::string record;  // one of the 26 spectrum names
  std::string source;  // "bank:program name"
  std::uint8_t key = 0;
  std::uint8_t layer = 0;
  std::uint8_t velocity = 0;
  Levels levels{};  // dB relative to the strongest harmonic; NaN: not measured
};

// The file's text: the comment lines (each given without its '#'), then one line per row.
std::string measurements_text(std::string_view comments, const std::vector<MeasuredRow>& rows);

// Reads the text back; a line that does not parse is an error naming its line number.
std::expected<std::vector<MeasuredRow>, std::string> parse_measurements(std::string_view text);

// The whole file, read and parsed; errors name the path.
std::expected<std::vector<MeasuredRow>, std::string> read_measurements(const std::filesystem::path& path);

}  // namespace wind_spectra
