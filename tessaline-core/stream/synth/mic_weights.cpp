/*
 * Places a note's partials between two microphones, then derives from those weights the body feed
 * shares and an early level in dB. With a group list, partials close in frequency form clusters
 * that share a place; without one, each partial draws its own from a running state. The draws
 * follow from the seeds, the key and the partials alone, so a repeated call gives the same weights
 * on any thread. Results stay in the order of the partials, because feed_shares and early_level
 * pair the lists by index.
 */
#include "tessaline-core/stream/synth/mic_weights.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

namespace {

// The step splitmix64 adds to its state per output, so adding a multiple of it jumps straight to a
// later output.
constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;
constexpr float kRoot2 = 1.41421356f;

// Output k (from 1) of a splitmix64 state.
std::uint64_t output(std::uint64_t s, std::uint64_t k) { return util::SplitMix64(s + (k - 1) * kGamma).next(); }
// The top 53 bits times 2^-53 give a value from 0 up to, but never reaching, 1.
double uniform(std::uint64_t s, std::uint64_t k) { return static_cast<double>(output(s, k) >> 11) * 0x1p-53; }
// Normal from outputs k..k+3.
double normal(std::uint64_t s, std::uint64_t k) {
  // Four 53-bit uniforms sum to less than 2^55, so nothing overflows. The scale is sqrt(3) / 2^53
  // and the offset 2 sqrt(3), which gives mean 0, variance 1 and no value beyond about 3.464
  // either way.
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < 4; ++i) sum += output(s, k + i) >> 11;
  return static_cast<double>(sum) * 1.922906278650771e-16 - 3.464;
}

struct Pick {
  double u1, u2, g;
};

// Mixes a draw from the engine seed with one from the character: share 0 keeps the first, share 1
// the second. A character seed of 0 makes both streams equal, so the share then changes nothing.
Pick pick(std::uint64_t b, const StereoSettings& s) {
  const std::uint64_t s1 = b ^ kGamma;
  const std::uint64_t s2 = (s.character.first * kGamma) ^ s1;
  const double c1 = s.character.second;
  auto blend = [&](double a, double z) { return c1 * (z - a) + a; };
  return {blend(uniform(s1, 1), uniform(s2, 1)), blend(uniform(s1, 2), uniform(s2, 2)),
          blend(normal(s1, 3), normal(s2, 3))};
}


// The place of cluster number `cluster` (from 1) at frequency v, its loudest partial m against
// the note's loudness floor q: way A's triple before the strings' own scatter.
Weights cluster_place(const StereoSettings& s, std::size_t key, std::uint64_t cluster, double v, double m, double q) {
  const std::uint64_t h = s.seed ^ 0x57E2E000ULL;
  const std::uint64_t hk = h ^ (static_cast<std::uint64_t>(key) << 20);
  double A, W, Z;
  if (!s.even_keys) {
    const Pick p = pick(hk ^ (cluster << 32), s);
    A = p.u1;
    W = p.u2;
    Z = p.g;
  } else {
    // Four bands per octave from 20 Hz, so 40 Hz is band 4. The key is left out of these seeds, so
    // that neighbouring keys get similar places at similar frequencies. Band i's Q has the same
    // seed as band i + 1's P, which makes W and Z run on without a jump at a band edge.
    const double band = 4.0 * std::log2(std::fmax(v, 20.0) / 20.0);
    const double bi = std::floor(band);
    const double t = band - bi;
    const double c = (3.0 - 2.0 * t) * t * t;
    const std::uint64_t i_band = util::sat_cast<std::uint64_t>(bi);
    const Pick P = pick(h ^ ((i_band << 36) + 0x1000000000ULL), s);
    const Pick Q = pick(h ^ ((i_band << 36) + 0x2000000000ULL), s);
    // A mix of two uniform draws crowds towards the middle. Passing F through the mix's own
    // cumulative distribution spreads it evenly again: at c = 0.5, F = 0.25 becomes 0.0625 / 0.5 =
    // 0.125. Below 1e-9 one draw is practically alone, and dividing by e would fail.
    const double e = std::min(c, 1.0 - c), d = std::max(c, 1.0 - c);
    A = c < 0.5 ? P.u1 : Q.u1;
    double F = c * (Q.u2 - P.u2) + P.u2;
    if (e >= 1e-9) {
      if (F < e) {
        F = F * F / (2.0 * e * d);
      } else if (F <= d) {
        F = (F - e / 2.0) / d;
      } else {
        F = 1.0 - (1.0 - F) * (1.0 - F) / (2.0 * e * d);
      }
    }
    W = util::clamp(F, 0.0, 1.0);
    // Dividing by the root of the summed squares keeps the variance of the mixed level draw at 1.
    Z = (c * (Q.g - P.g) + P.g) / std::sqrt(d * d + e * e);
  }
  if (!(s.stereo_spread > 0.0)) return {1.0f, 1.0f, 0.0f};
  const double E = spread_of(v, s.stereo_spread);
  // A quiet partial in the wide range goes wholly to one side; root 2 alone still gives squares
  // that sum to 2.
  if (q > m && E > 0.9) return A < 0.5 ? Weights{kRoot2, 0.0f, 0.0f} : Weights{0.0f, kRoot2, 0.0f};
  const double a = std::max(E, s.stereo_low * s.stereo_spread);
  const double G = std::pow(10.0, 4.0 * a * Z / 20.0);
  const double K = G * G + 1.0;
  const double phi = a * util::kPi;
  double theta;
  if (s.even_keys) {
    // L is the left-right product that random places would have on average: the series is the mean
    // of 2G / (G * G + 1) over normal level draws, and sin(phi) / phi the mean cosine of an angle
    // uniform within phi. Theta is then solved so that this place has that product whatever its G.
    // If G is too far from 1 for any angle to reach L, the clamp gives theta 0. W decides only the
    // sign.
    const double sq = std::pow(4.0 * a * std::log(10.0) / 20.0, 2.0);
    double L = 1.0 - 0.5 * sq + 0.625 * sq * sq - 1.27 * sq * sq * sq;
    if (phi > 1e-9) L *= std::sin(phi) / phi;
    theta = std::acos(util::clamp(L * K / (2.0 * G), -1.0, 1.0));
    if (W < 0.5) theta = -theta;
  } else {
    theta = (2.0 * W - 1.0) * phi;
  }
  return triple(a, Z, theta);
}

// Way A: clusters of unison partials share one place; with `apart` the strings' own records
// scatter around it.
std::vector<Weights> with_groups(const StereoSettings& s, std::size_t key, std::span<const model::Partial> partials,
                                 std::span<const std::uint8_t> groups, std::span<const std::uint8_t> sources) {
  const std::size_t n = partials.size();
  double top = 0.0;
  for (const auto& p : partials) top = util::nan_max(top, p.amp);
  const double q = 0.03 * top;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // A total order keeps the sort valid even with NaN frequencies.
    return util::total_order_less(partials[a].freq, partials[b].freq);
  });
  std::vector<Weights> out(n, Weights{1.0f, 1.0f, 0.0f});
  const std::uint64_t s16 = (static_cast<std::uint64_t>(key) << 20) + 0x100000ULL;
  const std::uint64_t s104 = s.seed ^ 0x9E3779B9D6ED7C15ULL;
  std::uint64_t cluster = 0;
  for (std::size_t i = 0; i < n;) {
    const double v = partials[order[i]].freq;
    std::size_t end = i + 1;
    while (end < n && partials[order[end]].freq <= v * 1.008) ++end;
    ++cluster;
    double m = 0.0;
    for (std::size_t j = i; j < end; ++j) m = util::nan_max(m, partials[order[j]].amp);
    const Weights ct = cluster_place(s, key, cluster, v, m, q);
    for (std::size_t j = i; j < end; ++j) {
      const std::size_t idx = order[j];
      const std::uint8_t f = idx < sources.size() ? sources[idx] : 0;
      // Source bytes below 2, or missing ones, keep the cluster's place. So do one-sided clusters:
      // a zero left weight would be a divisor below, and a zero right has no angle to scatter
      // around.
      if (s.apart <= 0.0 || f < 2 || s.stereo_spread <= 0.0 || ct[0] == 0.0f || (ct[1] == 0.0f && ct[2] == 0.0f)) {
        out[idx] = ct;
        continue;
      }
      const double rounded = std::round(std::log(v) * 60.0);
      const std::uint64_t b64 = rounded < 0.0 ? 64 : rounded >= 0x1p64 ? 63 : static_cast<std::uint64_t>(rounded) + 64;
      const double sp = spread_of(v, s.stereo_spread);
      const double sd = 4.0 * sp * s.apart;
      const double as = sp * s.apart * 0.32 * util::kTwoPi;
      const std::uint64_t g = idx < groups.size() && groups[idx] != 255 ? groups[idx] : b64;
      // Partials of one key with equal group and source share this seed, and so the same level and
      // angle draws.
      const std::uint64_t M = s16 ^ (g << 32) ^ s104 ^ (static_cast<std::uint64_t>(f) << 48);
      const double U = util::clamp(normal(M, 1), -2.0, 2.0);
      const double R = ct[1] / ct[0], Qd = ct[2] / ct[0];
      const double V = std::pow(10.0, U * sd / 20.0) * std::hypot(R, Qd);
      const double angle = std::atan2(Qd, R) + (2.0 * uniform(M, 5) - 1.0) * as;
      // Restores the sum of squares to 2 after the level scatter, since k * k * (1 + V * V) = 2.
      const double k = std::sqrt(2.0 / (V * V + 1.0));
      out[idx] = {static_cast<float>(k), static_cast<float>(V * k * std::cos(angle)),
                  static_cast<float>(V * k * std::sin(angle))};
    }
    i = end;
  }
  return out;
}

// Way B: each partial on its own from one running state.
std::vector<Weights> each_alone(const StereoSettings& s, std::size_t key, std::span<const model::Partial> partials) {
  double top = 0.0;
  for (const auto& p : partials) top = util::nan_max(top, p.amp);
  const double q = 0.03 * top;
  std::uint64_t state = s.seed ^ (static_cast<std::uint64_t>(key) << 20) ^ 0x9E3779B928A89C15ULL;
  std::vector<Weights> out;
  out.reserve(partials.size());
  for (const auto& p : partials) {
    const double E = spread_of(p.freq, s.stereo_spread);
    const double J = uniform(state, 1);
    if (q > p.amp && E > 0.9) {
      out.push_back(J < 0.5 ? Weights{kRoot2, 0.0f, 0.0f} : Weights{0.0f, kRoot2, 0.0f});
      // This branch used one output, the other uses five (one for the angle, four for the normal).
      // Each step must match, or the next partial would reuse draws.
      state += kGamma;
      continue;
    }
    const double a = std::max(E, s.stereo_low * s.stereo_spread);
    out.push_back(triple(a, normal(state, 2), (2.0 * J - 1.0) * a * util::kPi));
    state += 5 * kGamma;
  }
  return out;
}

}  // namespace

double spread_of(double f, double stereo_spread) {
  // A smooth ramp from 110 to 290 Hz: at 200 Hz x = 0.5, giving 0.325 + 0.35 = 0.675 of
  // stereo_spread.
  const double x = util::clamp((f - 110.0) / 180.0, 0.0, 1.0);
  return ((3.0 - 2.0 * x) * 0.65 * x * x + 0.35) * stereo_spread;
}

Weights triple(double a, double g_db_unit, double theta) {
  const double gain = std::pow(10.0, 4.0 * a * g_db_unit / 20.0);
  const double r = std::sqrt(2.0 / (gain * gain + 1.0));
  return {static_cast<float>(r), static_cast<float>(gain * r * std::cos(theta)),
          static_cast<float>(gain * r * std::sin(theta))};
}

std::vector<Weights> mic_weights(const StereoSettings& s, std::size_t key, std::span<const model::Partial> partials,
                                 std::optional<std::span<const std::uint8_t>> groups,
                                 std::span<const std::uint8_t> sources) {
  // The presence of the list decides, not its content: an empty one still clusters.
  if (groups) return with_groups(s, key, partials, *groups, sources);
  if (s.stereo_spread > 0.0) return each_alone(s, key, partials);
  return std::vector<Weights>(partials.size(), Weights{1.0f, 1.0f, 0.0f});
}

Weights lone_weights(const StereoSettings& s, double freq) noexcept {
  // One partial of amplitude 1: its own cluster (number 1), loud against its floor of 0.03.
  StereoSettings one = s;
  one.apart = 0.0;
  return cluster_place(one, 0, 1, freq, 1.0, 0.03);
}

std::vector<float> feed_shares(const regulate::BodyResponse* body, std::span<const model::Partial> partials,
                               std::span<const Weights> weights, bool level_even, float boost) {
  std::vector<float> shares(partials.size(), 1.0f);
  if (!level_even || body == nullptr) return shares;
  const std::size_t n = std::min(partials.size(), weights.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Partials beyond n keep share 1, which osc_of turns into a trim_gain of 0.
    shares[i] = body->feed_share(partials[i].freq, weights[i][0], weights[i][1], weights[i][2], boost);
  }
  return shares;
}

double early_level(const regulate::BodyResponse& body, std::span<const model::Partial> partials,
                   std::span<const Weights> weights, std::span<const float> shares) {
  const std::size_t n = std::min({shares.size(), weights.size(), partials.size()});
  std::vector<regulate::EarlyRecord> records;
  records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = partials[i];
    // The fields are positional, with right and quadrature before left, unlike the order inside
    // Weights.
    records.push_back({p.amp * std::cos(p.phase), p.amp * std::sin(p.phase), p.freq, p.decay, weights[i][1],
                       weights[i][2], weights[i][0], shares[i]});
  }
  // The floor turns silence into -300 dB instead of minus infinity.
  return 10.0 * std::log10(std::max(body.early_energy(records, 0.5), 1e-30));
}

}  // namespace tessaline_core::stream::synth
