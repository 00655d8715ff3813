/*
 * Pairs strands that lie close together and turns those pairs into moving levels and pitches.
 * Strands::links fixes each pair's depths, rates and phases from distance, radius, angle and key
 * motion; Interaction::at then evaluates the pairs for one moment. at() keeps no state between
 * calls: its result follows from t, the energies, the links and the onsets alone, so moments can
 * be asked in any order.
 */
#include <algorithm>
#include <cmath>

#include "tessaline-core/model/strands.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::strands {
namespace {

using util::nan_max;
using util::nan_min;

using util::kTwoPi;
constexpr double kReach = 0.5;  // strands farther apart than this do not link
constexpr std::size_t kCandidates = 2;

struct Neighbour {
  double distance;
  std::size_t index;
};

// The two nearest other strands of `a`, nearest first; equal distances keep ascending index.
std::array<Neighbour, kCandidates> nearest(const std::array<Point, kStrands>& p, std::size_t a) {
  std::array<Neighbour, kStrands - 1> all{};
  std::size_t n = 0;
  for (std::size_t b = 0; b < kStrands; ++b)
    if (b != a) all[n++] = {std::hypot(p[a].x - p[b].x, p[a].y - p[b].y), b};
  std::stable_sort(all.begin(), all.end(),
                   [](const Neighbour& l, const Neighbour& r) { return util::total_order_less(l.distance, r.distance); });
  return {all[0], all[1]};
}

}  // namespace

std::vector<Link> Strands::links(std::size_t key, double f0, double u) const {
  std::vector<Link> out;
  if (spread == 0.0 || key >= model::kKeys) return out;
  std::array<Point, kStrands> p{};
  std::array<double, kStrands> r{}, theta{};
  for (std::size_t j = 0; j < kStrands; ++j) {
    p[j] = point_at(key, j);
    r[j] = std::hypot(p[j].x, p[j].y);
    theta[j] = std::atan2(p[j].y, p[j].x);
  }
  const auto [phase, pace] = key_motion[key];
  const double kv = key_variation;
  const double q = kv * (phase + 1.2566370614359172 * (u - 0.5));
  // With key_variation at 8 and a pace of 0.7 the sum would be 1 - 2.4 = -1.4; the floor of 0.4
  // keeps the rates from stopping or running backwards.
  const double key_pace = nan_max(1.0 + kv * (pace - 1.0), 0.4);
  const double pace_all = key_pace * nan_min(nan_max(std::pow(f0 / 261.6, 0.25), 0.4), 2.2);
  const auto listed = [&](std::size_t lo, std::size_t hi) {
    return std::any_of(out.begin(), out.end(), [&](const Link& l) { return l.a == lo && l.b == hi; });
  };
  for (std::size_t a = 0; a < kStrands; ++a) {
    for (const auto& [d, b] : nearest(p, a)) {
      const std::size_t lo = std::min(a, b), hi = std::max(a, b);
      // Two strands can be each other's neighbours, so a pair may come up from both sides; the lo,
      // hi order lets `listed` drop the second. Written as a negation, the distance test also
      // drops a NaN.
      if (!(d <= kReach) || listed(lo, hi)) continue;
      // Closeness makes a link deeper and faster: e is 1 at distance 0 and about 0.135 at 0.5, so
      // flow_rate falls from 1.02 to about 0.24 before pace_all.
      const double e = std::exp(-4.0 * d);
      const double w = 0.4 + 0.3 * (r[lo] + r[hi]);
      out.push_back(Link{
          .a = lo,
          .b = hi,
          .flow_depth = nan_min(1.6 * spread * e * w, 0.85),
          .flow_rate = (0.12 + 0.9 * e) * pace_all,
          .flow_phase = (theta[lo] + theta[hi]) / 2.0 + q,
          .pitch_depth = 3.0 * spread * e * w,
          .level_depth = nan_min(0.15 * spread * e * w, 0.5),
          .wobble_rate = (1.2 + 3.5 * e) * pace_all,
          .wobble_phase = 2.0 * theta[lo] + theta[hi] + 1.7 * q,
      });
    }
  }
  return out;
}

void Interaction::at(double t, const std::array<double, kStrands>& energy, std::array<double, kStrands>& gains,
                     std::array<double, kStrands>& cents) const noexcept {
  std::array<double, kStrands> moved = energy;  // energies after the flows
  gains.fill(1.0);
  cents.fill(0.0);
  const double fade = 1.0 - std::exp(-t / 0.15);  // the interaction fades in over the first tenths of a second
  for (const auto& l : links) {
    if (l.a >= kStrands || l.b >= kStrands) continue;  // not a pair of this note's strands
    const double ea = energy[l.a], eb = energy[l.b];
    // Both energies must be positive, which also keeps ea + eb above zero for the divisions below.
    if (!(ea > 0.0 && eb > 0.0)) continue;
    const double phi = kTwoPi * l.flow_rate * t + l.flow_phase;
    // The flow is taken from `energy`, not `moved`, so no link sees another's flow, and what one
    // strand gains the other loses. The sine weights sum to 1, so one link takes at most
    // flow_depth of the weaker energy; several links together can take more, hence the floor in
    // the last loop.
    const double flow =
        nan_min(ea, eb) * (0.7 * std::sin(phi) + 0.3 * std::sin(1.618 * phi + l.flow_phase)) * l.flow_depth * fade;
    moved[l.a] += flow;
    moved[l.b] -= flow;
    const double psi = kTwoPi * l.wobble_rate * t + l.wobble_phase;
    const double s = std::sin(psi);
    // The weaker strand is bent more: energies 3 and 1 give wa = 0.5 and wb = 0.87.
    const double wa = std::sqrt(eb / (ea + eb));
    const double wb = std::sqrt(ea / (ea + eb));
    cents[l.a] += wa * l.pitch_depth * fade * s;
    cents[l.b] += wb * l.pitch_depth * fade * std::sin(psi + 1.3);
    gains[l.a] *= 1.0 + wa * l.level_depth * fade * s;
    gains[l.b] *= 1.0 - wb * l.level_depth * fade * s;
  }
  for (std::size_t i = 0; i < kStrands; ++i) {
    double g = 1.0 + onsets[i].amount * std::exp(-t / onsets[i].time);
    // A strand never loses more to the flows than takes it below sqrt(0.05) of its envelope.
    if (energy[i] > 0.0) g = g * std::sqrt(nan_max(moved[i], 0.05 * energy[i]) / energy[i]) * gains[i];
    gains[i] = g;
  }
}

}  // namespace tessaline_core::strands
