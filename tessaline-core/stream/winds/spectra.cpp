/*
 * Reads the embedded harmonic spectra into checked records, looks them up by name or number, and
 * writes the same stored form for the measuring tool. The first lookup runs parse_spectra over the
 * embedded bytes inside builtin(), which keeps the result for the life of the process; later
 * lookups only search it. Records are views into the parsed bytes, so no row is copied. Reader and
 * writer share checksum() and row_bytes_for(), which keeps the two sides of the format in step.
 */
#include "tessaline-core/stream/winds/spectra.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tessaline_core::stream::winds {

namespace detail {
// Generated at build time from data/winds/spectra.bin.
extern const unsigned char wind_spectra_blob[];
// A const object at namespace scope is local to its file by default; extern gives it the outside
// linkage that the generated definition has to match.
extern const std::size_t wind_spectra_blob_size;
}  // namespace detail

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'W', 'S', 'P'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kMaxName = 32;
constexpr std::size_t kRowBytes = kHarmonics;

// FNV-1a mixes the byte in before multiplying; swapping the two steps gives a different hash.
// Unsigned arithmetic wraps at 32 bits, as the hash requires.
class Fnv1a32 {
 public:
  void add(std::span<const std::uint8_t> bytes) noexcept {
    for (std::uint8_t b : bytes) {
      h_ ^= b;
      h_ *= 16777619u;
    }
  }
  void add(std::uint8_t b) noexcept { add(std::span<const std::uint8_t>(&b, 1)); }
  std::uint32_t value() const noexcept { return h_; }

 private:
  std::uint32_t h_ = 2166136261u;
};

std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The order of the fields is part of the stored format: changing it makes existing records fail
// their check and drop out.
std::uint32_t checksum(std::string_view name, std::uint8_t low, std::uint8_t high,
                       std::span<const std::uint8_t> data) noexcept {
  Fnv1a32 h;
  h.add(as_bytes(name));
  h.add(low);
  h.add(high);
  h.add(data);
  return h.value();
}

// Spelled-out ranges keep the test independent of the locale.
bool name_ok(std::string_view name) noexcept {
  return !name.empty() && name.size() <= kMaxName && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Needs low <= high, or the subtraction wraps. Keys 52 to 87 give 3 x 36 x 32 = 3456 bytes.
std::size_t row_bytes_for(std::uint8_t low, std::uint8_t high) noexcept {
  return kLayers * (static_cast<std::size_t>(high) - low + 1) * kRowBytes;
}

// by_number points into present, so present must not grow once the pointers are set, and a copy
// would still point into the original.
struct Builtin {
  std::vector<WindSpectrum> present;
  std::array<const WindSpectrum*, kSpectrumCount> by_number{};
};

const Builtin& builtin() noexcept {
  // Thread-safe once-initialisation; read without locks afterwards.
  static const Builtin b = [] {
    Builtin out;
    out.present = parse_spectra(builtin_spectra_bytes());
    // Runs only after the vector is complete. A record dropped in parsing leaves its slot null
    // instead of shifting later numbers.
    for (const WindSpectrum& s : out.present) {
      auto it = std::find(kSpectrumNames.begin(), kSpectrumNames.end(), s.name);
      if (it != kSpectrumNames.end()) out.by_number[static_cast<std::size_t>(it - kSpectrumNames.begin())] = &s;
    }
    return out;
  }();
  return b;
}

}  // namespace

SpectrumRow WindSpectrum::row(std::uint8_t key, std::size_t layer) const noexcept {
  if (layer >= kLayers) {
    std::fprintf(stderr, "wind spectrum layer %zu out of range\n", layer);
    std::abort();
  }
  const std::uint8_t k = std::clamp(key, low, high);
  // With low at 52, key 53 in the middle layer starts at (3 x 1 + 1) x 32 = 128.
  const std::size_t at = (kLayers * (static_cast<std::size_t>(k) - low) + layer) * kRowBytes;
  return SpectrumRow(data.subspan(at, kRowBytes));
}

std::span<const std::uint8_t> builtin_spectra_bytes() noexcept {
  return {detail::wind_spectra_blob, detail::wind_spectra_blob_size};
}

std::vector<WindSpectrum> parse_spectra(std::span<const std::uint8_t> bytes) {
  std::vector<WindSpectrum> out;
  // The size test comes first because the magic, version and count reads need those 6 bytes.
  if (bytes.size() < kMagic.size() + 2 || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) ||
      bytes[4] != kVersion) {
    return out;
  }
  const std::size_t count = bytes[5];
  std::size_t at = 6;
  for (std::size_t r = 0; r < count; ++r) {
    if (bytes.size() - at < 1) break;
    const std::size_t name_len = bytes[at];
    // Comparing against what is left, with at never past the end, avoids an overflowing sum. The
    // fixed parts are the length byte, two keys and the checksum.
    if (bytes.size() - at < 1 + name_len + 2 + 4) break;
    const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at + 1), name_len);
    at += 1 + name_len;
    const std::uint8_t low = bytes[at], high = bytes[at + 1];
    const std::uint32_t sum = static_cast<std::uint32_t>(bytes[at + 2]) | static_cast<std::uint32_t>(bytes[at + 3]) << 8 |
                              static_cast<std::uint32_t>(bytes[at + 4]) << 16 |
                              static_cast<std::uint32_t>(bytes[at + 5]) << 24;
    at += 6;
    // A reversed range tells nothing about the record's length: nothing after it can be trusted.
    if (low > high) break;
    const std::size_t n = row_bytes_for(low, high);
    if (bytes.size() - at < n) break;
    const std::span<const std::uint8_t> data = bytes.subspan(at, n);
    // Moving on before the checks lets a bad record be skipped while the next one is still read.
    at += n;
    // Names are compared with accepted records only, so a damaged record does not block a later
    // good one of the same name.
    const bool ok = name_ok(name) && high <= 127 &&
                    std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b <= kMaxAttenuation; }) &&
                    checksum(name, low, high, data) == sum &&
                    std::none_of(out.begin(), out.end(), [&](const WindSpectrum& s) { return s.name == name; });
    if (ok) out.push_back(WindSpectrum{name, data, low, high});
  }
  return out;
}

std::vector<std::uint8_t> encode_spectra(std::span<const SpectrumSource> records) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(records.size(), 255)));
  for (const SpectrumSource& r : records.first(std::min<std::size_t>(records.size(), 255))) {
    if (r.low > r.high || r.data.size() != row_bytes_for(r.low, r.high)) {
      std::fprintf(stderr, "wind spectrum %.*s: rows do not match keys %d..%d\n", static_cast<int>(r.name.size()),
                   r.name.data(), r.low, r.high);
      std::abort();
    }
    // Cut before hashing, so that the checksum covers the name as stored.
    const std::string_view name = r.name.substr(0, 255);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(r.low);
    out.push_back(r.high);
    const std::uint32_t sum = checksum(name, r.low, r.high, r.data);
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(sum >> s));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

std::span<const WindSpectrum> wind_spectra() noexcept { return builtin().present; }

const WindSpectrum* find_spectrum(std::string_view name) noexcept {
  for (const WindSpectrum& s : builtin().present) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The number is a place in kSpectrumNames, not in wind_spectra(), whose positions shift when a
// record is absent.
const WindSpectrum* spectrum_number(std::size_t number) noexcept {
  return number < kSpectrumCount ? builtin().by_number[number] : nullptr;
}

const WindSpectrum* spectrum_for(std::string_view spectrum, std::string_view fallback) noexcept {
  if (const WindSpectrum* s = find_spectrum(spectrum)) return s;
  if (const WindSpectrum* s = find_spectrum(fallback)) return s;
  const auto all = wind_spectra();
  return all.empty() ? nullptr : &all.front();
}

}  // namespace tessaline_core::stream::winds
