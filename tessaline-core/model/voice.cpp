/*
 * Turns a seed into a repeatable voice. VoiceSet::of draws five cosine curves from one random
 * stream, and Voice holds one or two such sets with blend weights. The evaluations sum the
 * weighted curves over the sets, scale by depth and clamp. Seed 0 still draws its curves, but its
 * depth of 0 makes the ring factor 1 and both dB offsets 0.
 */
#include "tessaline-core/model/voice.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::voice {
namespace {

// Mixed into the seed by XOR, so the draws here start from another state than a generator given
// the plain seed.
constexpr std::uint64_t kVoiceStream = 0x9e370fb8b1149115ULL;
using util::kTwoPi;
// sqrt(0.91): the template keeps most of the voice, the seed adds 0.3 on top; squares sum to 1.
constexpr double kTemplateWeight = 0.9539392014169457;
constexpr double kSeedOverTemplate = 0.3;

double depth_of(std::uint64_t seed, double range) {
  return seed == 0 ? 0.0 : util::nan_min(util::nan_max(range, 0.0), 16.0);
}

// Octaves above 27.5 Hz, 0 at and below it.
double octaves(double freq) { return std::log2(util::nan_max(freq / 27.5, 1.0)); }

}  // namespace

Curve::Curve(util::SplitMix64& rng, double lo, double hi) noexcept {
  std::array<double, 5> raw{};
  // The draws go rate, phase, amplitude for one term after the other; another order would change
  // the voice a seed gives.
  for (std::size_t i = 0; i < terms.size(); ++i) {
    terms[i].rate = lo + (hi - lo) * rng.uniform();
    terms[i].phase = kTwoPi * rng.uniform();
    raw[i] = 0.5 + rng.uniform();
  }
  double sq = 0.0;
  for (double a : raw) sq += a * a;
  // A cosine of amplitude a has mean square a * a / 2, so this norm brings the sum to 1. Five raw
  // values of 1 give sqrt(2.5), hence amplitudes of about 0.632.
  const double norm = std::sqrt(0.5 * sq);
  for (std::size_t i = 0; i < terms.size(); ++i) terms[i].amp = raw[i] / norm;
}

double Curve::at(double x) const noexcept {
  double sum = 0.0;
  for (const auto& t : terms) sum += t.amp * std::cos(kTwoPi * t.rate * x + t.phase);
  return sum;
}

VoiceSet VoiceSet::of(std::uint64_t seed, double weight) noexcept {
  util::SplitMix64 rng(seed ^ kVoiceStream);
  // The five curves continue one stream, in this order.
  Curve level(rng, 0.15, 1.1);
  Curve ring(rng, 0.1, 0.6);
  Curve bloom(rng, 0.1, 0.6);
  Curve slope(rng, 0.3, 1.5);
  Curve parity(rng, 0.3, 1.5);
  return VoiceSet{level, ring, bloom, slope, parity, weight};
}

Voice Voice::make(std::uint64_t seed, double range, std::uint64_t template_seed) {
  Voice v;
  v.depth = depth_of(seed, range);
  // With equal seeds both sets would hold the same curves, and their weights would add up to about
  // 1.254 instead of 1.
  if (template_seed != 0 && template_seed != seed) {
    v.sets.push_back(VoiceSet::of(template_seed, kTemplateWeight));
    v.sets.push_back(VoiceSet::of(seed, kSeedOverTemplate));
  } else {
    v.sets.push_back(VoiceSet::of(seed, 1.0));
  }
  return v;
}

Voice Voice::character(std::uint64_t seed, std::uint64_t variation, double amount, double range) {
  Voice v;
  v.depth = depth_of(seed, range);
  const double a = util::clamp(amount, 0.0, 1.0);
  if (variation != 0 && variation != seed && a > 0.0) {
    // The squares of the weights sum to 1, so the blend keeps its strength: an amount of 0.6 gives
    // 0.8 and 0.6.
    v.sets.push_back(VoiceSet::of(seed, std::sqrt(1.0 - a * a)));
    v.sets.push_back(VoiceSet::of(variation, a));
  } else {
    v.sets.push_back(VoiceSet::of(seed, 1.0));
  }
  return v;
}

double Voice::ring(double freq) const noexcept {
  const double l = octaves(freq);
  double sum = 0.0;
  for (const auto& s : sets) sum += s.weight * 0.5 * s.ring_curve.at(l);
  // The scaled sum counts doublings of the ring time: -1 halves it, 0 leaves it alone.
  return std::exp2(util::clamp(depth * sum, -6.0, 6.0));
}

double Voice::bloom_db(double freq) const noexcept {
  const double l = octaves(freq);
  double sum = 0.0;
  for (const auto& s : sets) sum += s.weight * 3.5 * s.bloom_curve.at(l);
  return util::clamp(depth * sum, -96.0, 96.0);
}

double Voice::level_db(std::size_t key, std::uint64_t n, double freq) const noexcept {
  const double l = octaves(freq);
  // Maps key indices 0 to 87 onto 0 to 1.
  const double k = static_cast<double>(key) / 87.0;
  // Partials count from 1; a 0 would take the logarithm of nothing.
  const std::uint64_t partial = std::max<std::uint64_t>(n, 1);
  // Partial 1 gives 0, so the slope curve leaves the fundamental alone; partial 8 takes three
  // times the curve's value.
  const double slope = std::log2(static_cast<double>(partial));
  // Odd and even partials move in opposite directions, by 1.25 times the parity curve after the
  // factor 2.5 below.
  const double parity = partial % 2 == 1 ? 0.5 : -0.5;
  double sum = 0.0;
  for (const auto& s : sets)
    sum += s.weight * (4.0 * s.level_curve.at(l) + slope * s.slope_curve.at(k) + 2.5 * parity * s.parity_curve.at(k));
  return util::clamp(depth * sum, -120.0, 120.0);
}

}  // namespace tessaline_core::voice
