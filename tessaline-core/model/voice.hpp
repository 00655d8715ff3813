#pragma once
// A piano's voice: smooth seeded curves over frequency and along the keyboard that give each
// partial a level offset, a ring-time factor and a bloom offset. Built once per model; the
// evaluations are pure and allocate nothing (any thread).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessaline-core/util/random.hpp"

namespace tessaline_core::voice {

// amp * cos(2 pi rate x + phase) summed over five terms, with mean square 1.
class Curve {
 public:
  struct Term {
    double rate = 0.0;
    double phase = 0.0;
    double amp = 0.0;
    friend bool operator==(const Term&, const Term&) = default;
  };

  // Rates drawn in [lo, hi); takes exactly 15 draws from the stream.
  Curve(util::SplitMix64& rng, double lo, double hi) noexcept;

  double at(double x) const noexcept;

  std::array<Term, 5> terms{};

  friend bool operator==(const Curve&, const Curve&) = default;
};

// The five curves one seed draws, and the set's blend weight.
struct VoiceSet {
  Curve level_curve;   // read at octaves above 27.5 Hz
  Curve ring_curve;    // ditto
  Curve bloom_curve;   // ditto
  Curve slope_curve;   // read at key / 87
  Curve parity_curve;  // ditto
  double weight = 1.0;

  static VoiceSet of(std::uint64_t seed, double weight) noexcept;

  friend bool operator==(const VoiceSet&, const VoiceSet&) = default;
};

class Voice {
 public:
  // The seed's voice, blended with a template's when one is given (and differs from the seed).
  static Voice make(std::uint64_t seed, double range, std::uint64_t template_seed);
  // The seed's voice, blended with a variation's by `amount` (0 to 1).
  static Voice character(std::uint64_t seed, std::uint64_t variation, double amount, double range);

  // Factor on a partial's ring time, in [1/64, 64].
  double ring(double freq) const noexcept;
  // dB in [-96, 96].
  double bloom_db(double freq) const noexcept;
  // dB in [-120, 120] for partial n (from 1) of a key index.
  double level_db(std::size_t key, std::uint64_t n, double freq) const noexcept;

  std::vector<VoiceSet> sets;
  double depth = 0.0;  // 0 to 16; 0 for seed 0

  friend bool operator==(const Voice&, const Voice&) = default;
};

}  // namespace tessaline_core::voice
