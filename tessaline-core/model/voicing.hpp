#pragma once
// Measured voicing of the grand's partials: per measured key and velocity layer, each partial's
// frequency, level and two-stage decay; the derived tables (cleaned, evened, merged with the top
// recordings); and the lookups the note model makes per partial.
//
// The tables are built once per process on first use (any thread; the others wait) and then
// shared read-only. Every lookup is a pure read, safe on any thread; only decay_layer (and the
// lookups through it) allocates, a short working list per call.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline_core::voicing {

struct Decay {
  double sigma_after = 0.0;   // decay rate of the after stage, 1/s
  double prompt_ratio = 0.0;  // prompt-stage rate over after-stage rate
  double after_db = 0.0;      // level (dB, at most 0) at which the after stage takes over

  friend bool operator==(const Decay&, const Decay&) = default;
};

using Layers = std::vector<std::vector<std::optional<double>>>;  // [layer][partial - 1]

struct NoteData {
  std::vector<double> freq;                              // Hz of partial 1, 2, ...
  Layers amp_db;                                         // level, dB
  std::vector<std::vector<std::optional<Decay>>> decay;  // [layer][partial - 1]

  friend bool operator==(const NoteData&, const NoteData&) = default;
};

// One partial's level and decay, as the note model uses them.
struct Measured {
  double amp_db = 0.0;
  double sigma_after = 0.0;
  double prompt_ratio = 0.0;
  double after_db = 0.0;

  friend bool operator==(const Measured&, const Measured&) = default;
};

struct Voicing {
  std::vector<double> velocities;                       // ascending
  std::vector<std::pair<std::uint8_t, NoteData>> notes;  // sorted by MIDI note, never empty

  friend bool operator==(const Voicing&, const Voicing&) = default;

  // The built-in tables (or their environment overrides); nullptr when absent.
  static const Voicing* c5();
  static const Voicing* c5_top();
  static const Voicing* c5_top_b();
  static const Voicing* every_key();
  static const Voicing* c5_clean();
  static const Voicing* c5_evened();
  static const Voicing* c5_clean_evened();
  static const Voicing* c5_top_clean();
  static const Voicing* c5_top_evened();
  static const Voicing* c5_top_clean_evened();
  static const Voicing* c5_top_b_evened();

  // `top`, when given, is merged over `text` note by note (by member name).
  static std::expected<Voicing, std::string> parse_with(std::string_view text, std::optional<std::string_view> top);
  // Levels below -300 dB (unmeasured) removed, with their decays.
  static Voicing cleaned(const Voicing& table);
  // Decays of keys above MIDI 80 averaged with their measured neighbours'.
  static Voicing evened(const Voicing& table);

  // Level of partial n (from 1) at velocity x; a missing layer between two counts 30 dB down.
  static std::optional<double> amp(const Layers& layers, std::span<const double> velocities, double x,
                                   std::size_t n);
  // Decay at frequency f from the layer's measured partials (log-frequency interpolation).
  static std::optional<Decay> decay_layer(const NoteData& note, std::size_t layer, double f);
  static std::optional<Decay> decay_at(const NoteData& note, std::span<const double> velocities, double x,
                                       double f);
  // Level and decay of partial n of MIDI note k, interpolated between measured keys.
  static std::optional<Measured> partial(const Voicing& table, std::uint8_t k, double x, std::size_t n, double f);
};

}  // namespace tessaline_core::voicing
