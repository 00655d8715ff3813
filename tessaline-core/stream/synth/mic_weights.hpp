#pragma once
// The spaced microphone pair a piano note reaches the outputs through: three weights per partial
// (left, right, right quadrature), drawn deterministically from the engine seed, the key and the
// preset's character; each partial's share of the body feed; and a note's early level through
// the body. Computed once per note when it is made (allocates: on a prefetch worker or at the
// key-down, never per sample); a ringing string's weights (`lone_weights`) allocate nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tessaline-core/model/body_response.hpp"
#include "tessaline-core/model/partial.hpp"

namespace tessaline_core::stream::synth {

// (left, right, quad): left² + right² + quad² = 2, left never negative.
using Weights = std::array<float, 3>;

struct StereoSettings {
  std::uint64_t seed = 0;
  std::pair<std::uint64_t, double> character{};  // character seed, share
  double stereo_spread = 0;
  double stereo_low = 0.35;
  bool even_keys = false;
  double apart = 0;
};

// The spread share of a partial of frequency f Hz: 0.35 of stereo_spread in the bass, all of it
// from 290 Hz up.
double spread_of(double f, double stereo_spread);
// The weights of a place drawn as share a, level draw g (a unit normal) and angle theta.
Weights triple(double a, double g_db_unit, double theta);

// Groups only when the note's key phases are on; sources may be shorter than the partials.
std::vector<Weights> mic_weights(const StereoSettings& s, std::size_t key, std::span<const model::Partial> partials,
                                 std::optional<std::span<const std::uint8_t>> groups,
                                 std::span<const std::uint8_t> sources);

// What mic_weights gives a lone partial of frequency freq and amplitude 1 with a one-entry group
// list, key 0, no source bytes and apart 0 (how a ringing string is placed), without its lists.
// No allocation.
Weights lone_weights(const StereoSettings& s, double freq) noexcept;

std::vector<float> feed_shares(const regulate::BodyResponse* body, std::span<const model::Partial> partials,
                               std::span<const Weights> weights, bool level_even, float boost);

// 10 log10(max(E, 1e-30)) dB of the early energy over 0.5 s.
double early_level(const regulate::BodyResponse& body, std::span<const model::Partial> partials,
                   std::span<const Weights> weights, std::span<const float> shares);

}  // namespace tessaline_core::stream::synth
