#pragma once
// The built-in harmonic spectra of the wind instruments: 26 records, each three rows of 32
// bytes (soft, middle, loud) per key over its key range. Byte h-1 of a row is harmonic h's
// attenuation below the reference in half-decibel steps, 0 to 180 (90 dB down). Rows are not
// normalised; only a row's shape matters.
//
// The records are embedded into the library at build time from data/winds/spectra.bin (measured
// from recordings by tools/wind_spectra). They are read and validated once per process on first
// use and then shared read-only without locks; a record that fails validation is absent and its
// instruments take their fallback.
//
// Stored form (all integers little-endian):
//   "TWSP", version byte 1, record count byte;
//   per record: name length byte (1..32), name ([a-z0-9_]), low key, high key (low <= high <= 127),
//   FNV-1a 32 over name, low, high and rows (4 bytes), then 3 x (high - low + 1) rows of 32 bytes.
// A record whose name, range, byte values (at most 180) or checksum is wrong is dropped; so is a
// record whose name repeats an earlier one. A truncated file ends the reading.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessaline_core::stream::winds {

inline constexpr std::size_t kHarmonics = 32;
inline constexpr std::size_t kLayers = 3;  // 0 soft, 1 middle, 2 loud
inline constexpr std::uint8_t kMaxAttenuation = 180;
inline constexpr std::size_t kSpectrumCount = 26;

// The records' names in their stored order; a record's number is its index here.
inline constexpr std::array<std::string_view, kSpectrumCount> kSpectrumNames = {
    "trumpet",       "trombone",       "alto_sax",         "soprano_sax",      "horn",
    "tuba",          "bass_trombone",  "flute",            "alto_flute",       "bass_flute",
    "oboe",          "clarinet",       "eb_clarinet",      "bass_clarinet",    "bassoon",
    "english_horn",  "contrabassoon",  "trumpet_harmon",   "trumpet_straight", "accordion",
    "harmonica",     "bagpipe",        "tenor_sax",        "bari_sax",         "piccolo",
    "bagpipe_drone",
};

using SpectrumRow = std::span<const std::uint8_t, kHarmonics>;

struct WindSpectrum {
  std::string_view name;
  std::span<const std::uint8_t> data;  // 3 x (high - low + 1) rows of 32 bytes, key-major
  std::uint8_t low = 0, high = 0;

  // The row of a key and layer. A key outside low..high gives the nearest measured key's row.
  // A layer above 2 is a programming error and stops the program.
  SpectrumRow row(std::uint8_t key, std::size_t layer) const noexcept;
};

// The built-in records that passed validation, in stored order. Any thread; built on first use.
std::span<const WindSpectrum> wind_spectra() noexcept;

// The record of that name, or nullptr when it is absent.
const WindSpectrum* find_spectrum(std::string_view name) noexcept;

// The record of stored number `number` (index into kSpectrumNames), or nullptr when absent.
const WindSpectrum* spectrum_number(std::size_t number) noexcept;

// The record an instrument plays: the one named `spectrum`, else the one named `fallback`, else
// the first present record (normally the trumpet); nullptr only when no record is present.
const WindSpectrum* spectrum_for(std::string_view spectrum, std::string_view fallback) noexcept;

// --- The stored form, shared by the library and the measuring tool ---

// The embedded bytes of data/winds/spectra.bin.
std::span<const std::uint8_t> builtin_spectra_bytes() noexcept;

// Valid records of a stored form, as views into `bytes` (which must outlive them).
std::vector<WindSpectrum> parse_spectra(std::span<const std::uint8_t> bytes);

// A record before it is stored: rows as 3 x (high - low + 1) x 32 bytes.
struct SpectrumSource {
  std::string_view name;
  std::uint8_t low, high;
  std::span<const std::uint8_t> data;
};
// The stored form of the records, in the order given (at most 255; names cut at 255 bytes).
// Rows that do not match their key range are a programming error and stop the program.
std::vector<std::uint8_t> encode_spectra(std::span<const SpectrumSource> records);

}  // namespace tessaline_core::stream::winds
