/*
 * Draws a model's strands from its seeds and answers where a strand sits and how it starts for a
 * given key. Strands::build makes the layout, optionally shifts it by the variation seed, then
 * draws onsets, grain and the per-key tables; point_at and onsets only read the result. Every
 * table comes from seeded generators, so the number and order of draws are part of the result: an
 * added, removed or swapped draw changes what existing seeds give.
 */
#include "tessaline-core/model/strands.hpp"

#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::strands {
namespace {

using util::clamp;
using util::SplitMix64;

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
// Each group of tables has its own stream constant, so a change in how many numbers one stream
// draws leaves the others as they were.
constexpr std::uint64_t kLayoutStream = 0x9e3779b928eea914ULL;
constexpr std::uint64_t kVariationStream = 0x9e370783e5342bb1ULL;
constexpr std::uint64_t kOnsetStream = 0x9e3779b9a1dd3604ULL;
constexpr std::uint64_t kGrainStream = 0x9e3779b901cd77f0ULL;
constexpr std::uint64_t kVariedOnsetStream = 0x9e3779b9315c3bb2ULL;
constexpr std::uint64_t kKeyStream = 0x9e3712dc061c3d47ULL;
constexpr std::uint64_t kKeyOnsetStream = 0x9e3737af355d0240ULL;
using util::kTwoPi;

// A point outside the disc moves to the rim along its own direction, (3, 4) to (0.6, 0.8). Points
// inside are untouched, so the centre is never divided by zero.
Point onto_disc(Point p) {
  const double r = std::hypot(p.x, p.y);
  return r > 1.0 ? Point{p.x / r, p.y / r} : p;
}

// x is drawn before y; the named locals keep that order visible.
Point gauss_pair(SplitMix64& rng, double scale) {
  const double x = scale * rng.gauss();
  const double y = scale * rng.gauss();
  return {x, y};
}

// 0.08 s times 5^u: from 0.08 to 0.4 s.
double onset_time_of(double u) { return std::exp(1.6094379124341003 * u - 2.5257286443082556); }

struct Centre {
  Point at;
  double sigma;
};

// At least one group always exists, which place_strands (c - 1) and the attractor (centres[0])
// rely on. For example, u = 0.65 gives 2.
std::size_t group_count(double u) { return u < 0.4 ? 1 : u < 0.7 ? 2 : u < 0.9 ? 3 : 4; }

// Where each strand starts: loose anywhere in the disc, grouped around its group's centre.
// Group 0 takes three of the c + 2 shares, so it is the most populated.
std::array<Point, kStrands> place_strands(SplitMix64& rng, const std::vector<Centre>& centres, GroupOf& group_of) {
  const std::size_t c = centres.size();
  std::array<Point, kStrands> pts{};
  for (std::size_t j = 0; j < kStrands; ++j) {
    const bool loose = rng.uniform() >= 0.8;
    // Drawn for both kinds of strand: a loose one uses it as its squared radius, which spreads
    // strands evenly over the disc's area, a grouped one to pick its group.
    const double l = rng.uniform();
    if (loose) {
      const double th = kTwoPi * rng.uniform();
      pts[j] = {std::sqrt(l) * std::cos(th), std::sqrt(l) * std::sin(th)};
      group_of[j] = std::nullopt;
      continue;
    }
    const double v = l * static_cast<double>(c + 2);
    // With three groups there are 5 shares: v = 2.9 picks group 0, 3.4 picks 1 and 4.2 picks 2.
    // The min keeps the index valid should v reach c + 2.
    const std::size_t g = v < 3.0 ? 0 : std::min(c - 1, util::sat_cast<std::size_t>(v - 2.0));
    const Point d = gauss_pair(rng, centres[g].sigma);
    pts[j] = onto_disc({centres[g].at.x + d.x, centres[g].at.y + d.y});
    group_of[j] = g;
  }
  return pts;
}

}  // namespace

Layout Layout::make(std::uint64_t layout_seed, double attractor) {
  SplitMix64 rng((layout_seed * kGolden) ^ kLayoutStream);
  Layout out;
  std::vector<Centre> centres(group_count(rng.uniform()));
  for (auto& c : centres) {
    const double r = 0.85 * std::sqrt(rng.uniform());
    const double th = kTwoPi * rng.uniform();
    const double sigma = 0.04 + 0.22 * rng.uniform();
    c = Centre{{r * std::cos(th), r * std::sin(th)}, sigma};
  }
  auto pts = place_strands(rng, centres, out.group_of);
  // The attractor pulls every strand toward the main group: 0 leaves them, 3 nearly merges them.
  const double pull = 1.0 - std::pow(0.8 - 0.6 * rng.uniform(), clamp(attractor, 0.0, 3.0));
  for (auto& p : pts) p = {p.x + (centres[0].at.x - p.x) * pull, p.y + (centres[0].at.y - p.y) * pull};
  out.groups.resize(centres.size());
  for (auto& g : out.groups) {
    g.pace = 0.2 + 1.8 * rng.uniform();
    g.detune = 3.0 * (2.0 * rng.uniform() - 1.0);
    g.tilt = 2.0 * rng.uniform() - 1.0;
  }
  // A slow drift per strand carried from anchor to anchor, so strands wander along the keyboard.
  std::array<Point, kStrands> drift{};
  for (auto& anchor : out.anchors) {
    for (std::size_t j = 0; j < kStrands; ++j) {
      // Each step keeps 0.7 of the last drift, so neighbouring anchors stay related and the spread
      // settles near 0.07 instead of growing along the keyboard.
      drift[j].x = 0.7 * drift[j].x + 0.05 * rng.gauss();
      drift[j].y = 0.7 * drift[j].y + 0.05 * rng.gauss();
      anchor[j] = onto_disc({pts[j].x + drift[j].x, pts[j].y + drift[j].y});
    }
  }
  return out;
}

namespace {

void vary_layout(Layout& layout, std::uint64_t variation_seed, double x) {
  SplitMix64 rng(variation_seed ^ kVariationStream);
  for (std::size_t j = 0; j < kStrands; ++j) {
    // One offset per strand serves all its anchors, so its path moves as a whole, apart from
    // points held at the rim.
    const Point off = gauss_pair(rng, 0.07 * x);
    for (auto& anchor : layout.anchors) anchor[j] = onto_disc({anchor[j].x + off.x, anchor[j].y + off.y});
  }
  for (auto& g : layout.groups) {
    // The inner clamp keeps the factor between 0.1 and 4, so a large negative draw cannot turn the
    // pace negative; the outer one bounds the result.
    g.pace = clamp((clamp(0.2 * x * rng.gauss(), -0.9, 3.0) + 1.0) * g.pace, 0.1, 3.0);
    g.detune = clamp(g.detune + 0.8 * x * rng.gauss(), -4.0, 4.0);
    g.tilt = clamp(g.tilt + 0.25 * x * rng.gauss(), -1.0, 1.0);
  }
}

// Grouped strands share their group's onset and grain, loosely; loose strands draw their own.
void draw_onsets(Strands& s, std::uint64_t layout_seed, std::size_t groups, std::array<double, kStrands>& grain) {
  SplitMix64 o((layout_seed * kGolden) ^ kOnsetStream);
  std::vector<Onset> group_onset(groups);
  for (auto& g : group_onset) {
    g.amount = 2.0 * o.uniform() - 1.0;  // the group's onset sign
    g.time = onset_time_of(o.uniform());
  }
  for (std::size_t j = 0; j < kStrands; ++j) {
    if (const auto g = s.group_of[j]) {
      s.onset_sign[j] = clamp(group_onset[*g].amount + 0.25 * o.gauss(), -1.0, 1.0);
      s.onset_time[j] = group_onset[*g].time;
    } else {
      s.onset_sign[j] = 2.0 * o.uniform() - 1.0;
      s.onset_time[j] = onset_time_of(o.uniform());
    }
  }
  SplitMix64 h((layout_seed * kGolden) ^ kGrainStream);
  std::vector<double> group_grain(groups);
  for (auto& g : group_grain) {
    const double u = h.uniform();
    // Squaring favours small values: a draw of 0.5 gives a grain of 0.25.
    g = u * u;
  }
  for (std::size_t j = 0; j < kStrands; ++j) {
    if (const auto g = s.group_of[j]) {
      grain[j] = clamp(group_grain[*g] + 0.1 * h.gauss(), 0.0, 1.0);
    } else {
      const double u = h.uniform();
      grain[j] = u * u;
    }
  }
}

void vary_onsets(Strands& s, std::uint64_t variation_seed, double x, std::array<double, kStrands>& grain) {
  SplitMix64 w(variation_seed ^ kVariedOnsetStream);
  for (std::size_t j = 0; j < kStrands; ++j) {
    s.onset_sign[j] = clamp(s.onset_sign[j] + 0.15 * x * w.gauss(), -1.0, 1.0);
    // The exponential makes this a ratio, so a time stays positive: x = 1 and a draw of 1 lengthen
    // it by about 22%.
    s.onset_time[j] = clamp(s.onset_time[j] * std::exp(0.2 * x * w.gauss()), 0.05, 0.6);
    grain[j] = clamp(grain[j] + 0.1 * x * w.gauss(), 0.0, 1.0);
  }
}

void draw_key_tables(Strands& s, std::uint64_t seed) {
  SplitMix64 k(seed ^ kKeyStream);
  for (auto& key : s.key_offsets)
    for (auto& off : key) off = gauss_pair(k, 0.07);
  for (auto& m : s.key_motion) {
    m.phase = kTwoPi * k.uniform();
    m.pace = 1.0 + 0.12 * clamp(k.gauss(), -2.5, 2.5);
  }
  SplitMix64 n(seed ^ kKeyOnsetStream);
  for (auto& key : s.key_onset)
    for (auto& o : key) o = 0.15 * n.gauss();
}

}  // namespace

Strands Strands::build(std::uint64_t layout_seed, std::uint64_t variation_seed, double variation_amount,
                       std::uint64_t seed, double spread, double key_variation, double attractor, double depth,
                       double texture) {
  // Seed 0 switches the character off: with no spread, links() is empty, depth and grain stay 0,
  // and onsets() gives neutral envelopes.
  const double spread_eff = seed == 0 ? 0.0 : clamp(spread, 0.0, 16.0);
  // A variation seed of 0 or equal to the layout seed means no variation, whatever the amount.
  const bool varied = variation_amount > 0.0 && variation_seed != layout_seed && variation_seed != 0;
  Layout layout = Layout::make(layout_seed, attractor);
  if (varied) vary_layout(layout, variation_seed, variation_amount);
  Strands s;
  // Must precede draw_onsets, which reads group_of to tell grouped strands from loose ones.
  s.group_of = layout.group_of;
  std::array<double, kStrands> grain{};
  draw_onsets(s, layout_seed, layout.groups.size(), grain);
  if (varied) vary_onsets(s, variation_seed, variation_amount, grain);
  draw_key_tables(s, seed);
  s.spread = spread_eff;
  s.key_variation = clamp(key_variation, 0.0, 8.0);
  if (spread_eff != 0.0) {
    s.depth = clamp(depth, 0.0, 16.0);
    const double t = clamp(texture, 0.0, 16.0);
    for (std::size_t j = 0; j < kStrands; ++j) s.grain[j] = grain[j] * t;
  }
  s.anchors = layout.anchors;
  s.groups = std::move(layout.groups);
  return s;
}

// Blends the two anchors around the key, then adds the key's own offset: key 30 gives e = 2 and t
// = 0.5, key 87 gives e = 7 and t = 0.25. Capping e keeps e + 1 a valid anchor. `strand` is not
// checked here, so callers must keep it below kStrands.
Point Strands::point_at(std::size_t key, std::size_t strand) const noexcept {
  const std::size_t e = std::min<std::size_t>(key / 12, kAnchors - 2);
  const double t = static_cast<double>(key) / 12.0 - static_cast<double>(e);
  const Point a = anchors[e][strand];
  const Point b = anchors[e + 1][strand];
  const Point o = key_offsets[std::min(key, model::kKeys - 1)][strand];
  return onto_disc({a.x + t * (b.x - a.x) + key_variation * o.x, a.y + t * (b.y - a.y) + key_variation * o.y});
}

std::optional<Point> Strands::point(std::size_t key, std::size_t strand) const noexcept {
  if (key >= model::kKeys || strand >= kStrands) return std::nullopt;
  return point_at(key, strand);
}

std::optional<Onsets> Strands::onsets(std::size_t key, double f0) const noexcept {
  if (key >= model::kKeys) return std::nullopt;
  Onsets out{};  // amount 0, time 0.1 s: no onset
  if (depth == 0.0) return out;
  // Higher notes get shorter onsets: ten times 261.6 Hz about halves the time, a tenth of it about
  // doubles it.
  const double scale = clamp(std::pow(261.6 / f0, 0.3), 0.4, 2.5);
  const auto& offsets = key_onset[key];
  for (std::size_t i = 0; i < kStrands; ++i) {
    const double s = clamp(offsets[i] * key_variation + onset_sign[i], -1.0, 1.0);
    // The lower bound of -0.9 leaves a strand at least a tenth of its level at the strike; the
    // upper bound lets it start at up to three times.
    out[i].amount = clamp((s > 0.0 ? s : 0.9 * s) * depth, -0.9, 2.0);
    out[i].time = onset_time[i] * scale;
  }
  return out;
}

}  // namespace tessaline_core::strands
