#pragma once
// A felt hammer striking a string, simulated in the time domain: the string is a set of
// independent damped modes, the hammer a point mass on a power-law felt spring. The result is
// the amplitude and phase with which each mode rings on once the hammer has left.
//
// Pure: any thread, any number at once. It allocates its working arrays per call, so it belongs
// in note preparation, not on the sound thread.
#include <cstddef>
#include <span>
#include <vector>

namespace tessaline_core::hammer {

struct StrikeInput {
  std::span<const double> freqs;   // Hz of mode 1, 2, ...; its length is the mode count
  std::span<const double> losses;  // amplitude decay rate of each mode, 1/s; 1.0 beyond its end
  double f0 = 0.0;                 // the string's fundamental, Hz
  std::size_t key = 0;             // key index 0..87 (MIDI note - 21)
  double position = 0.0;           // strike point as a fraction of the speaking length
  std::size_t strings = 1;         // strings struck at once; 0 counts as 1
  double speed = 0.0;              // hammer speed at first contact, m/s
  double felt = 1.0;               // factor on the felt stiffness
  double exponent_offset = 0.0;    // added to the felt's power-law exponent
  double mass_factor = 1.0;        // factor on the hammer mass
};

struct StrikeResult {
  std::vector<double> amps;    // per mode, weighted by the mode number
  std::vector<double> phases;  // per mode, radians in [0, 2 pi)
  double contact_time = 0.0;   // seconds the felt pressed on the string
  std::size_t contacts = 0;    // separate contacts

  friend bool operator==(const StrikeResult&, const StrikeResult&) = default;
};

// Which form runs the per-step mode update. Both give the same bits.
enum class StrikePath {
  automatic,  // AVX2 when the processor has it, else portable
  portable,
  avx2,  // falls back to portable on a processor without AVX2
};

// Whether this processor runs the AVX2 form (tested once per process).
bool avx2_available() noexcept;

// The strike at sample rate `rate` (Hz). The simulation steps at four times the rate and stops
// once the hammer has been off the string for 2 ms and moves away, or after 30 ms at most. A
// rate that is not a positive finite number gives silent modes (all amplitudes and phases 0).
StrikeResult strike(const StrikeInput& input, double rate, StrikePath path = StrikePath::automatic);

}  // namespace tessaline_core::hammer
