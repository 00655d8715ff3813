#pragma once
// The attack residual: the knock of hammer and action and the broadband noise of the strike,
// rendered per note as random-phase noise shaped in 24 bands by measured band envelopes.
// The table is built once per process on first use, then shared read-only. `render` is pure
// (same arguments, same signals) and may run on any number of threads at once; each thread keeps
// one inverse FFT plan and its arrays. It allocates its output signals (and a thread's plan on
// its first call): note preparation, not the sound thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline_core::residual {

// (peak_db, peak_time s, early_slope dB/s, late_slope dB/s) of one band, or missing.
using Envelope = std::optional<std::array<double, 4>>;

struct Residual {
  std::vector<double> band_edges_hz;                                          // 25, ascending
  std::vector<double> velocities;                                             // ascending
  std::vector<std::pair<std::uint8_t, std::vector<std::vector<Envelope>>>> notes;  // sorted; [layer][band]

  friend bool operator==(const Residual&, const Residual&) = default;

  static const Residual* c5();
  // The text read and checked (25 band edges, some usable note); nothing when it fails.
  static std::optional<Residual> read(std::string_view text);

  struct Signals {
    std::vector<float> main;
    std::vector<float> second;  // empty when width <= 0
  };
  // 0.4 s of residual for MIDI note k at velocity x, sized by the reference amplitude and the
  // low- and high-band gains, at sample rate `rate`; `width` decorrelates the second signal.
  // A rate that is not positive and finite gives two empty signals.
  static Signals render(const Residual& table, std::uint8_t k, double x, double amplitude, double gain_low,
                        double gain_high, double rate, std::uint64_t seed, double width);
};

}  // namespace tessaline_core::residual
