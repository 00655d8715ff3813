/*
 * Reshapes the excitation of the partials in b.rules, from the measured records in b.slots when
 * the note has them and from a tone-match curve otherwise. With records the order matters: purity
 * smooths the slots, the voice curves are added on top, and the blend then folds the slot levels
 * into the excitations. The first two edit b.slots and the last reads its amp_db, so a level
 * changed after the blend would not reach the excitation. Slots and rules are matched by index,
 * with index i standing for partial i + 1.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/model/tonematch.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model::note_detail {
namespace {

using tonematch::ToneMatch;
using voicing::Measured;

constexpr double kNeutralHardness = 0.55;  // the felt the measured pianos had
// Edges and gaps drop out of the window, so both users divide by the sum of the weights that took
// part rather than by a fixed 9.
constexpr std::array<double, 5> kWeights{1, 2, 3, 2, 1};  // positions i - 2 .. i + 2

// The four fields of a record as the evening sees them: rates in the logarithm.
struct Field {
  double (*get)(const Measured&);
  void (*set)(Measured&, double);
};
// Averaging logarithms makes rates meet geometrically: equal parts of 1 and 4 give 2, not 2.5. The
// 1e-9 floor keeps the logarithm finite for a zero rate.
constexpr std::array<Field, 4> kFields{{
    {[](const Measured& m) { return m.amp_db; }, [](Measured& m, double v) { m.amp_db = v; }},
    {[](const Measured& m) { return std::log(nan_max(m.sigma_after, 1e-9)); },
     [](Measured& m, double v) { m.sigma_after = std::exp(v); }},
    {[](const Measured& m) { return std::log(nan_max(m.prompt_ratio, 1e-9)); },
     [](Measured& m, double v) { m.prompt_ratio = std::exp(v); }},
    {[](const Measured& m) { return m.after_db; }, [](Measured& m, double v) { m.after_db = v; }},
}};

double ratio_octaves(const NoteBuild& b, std::size_t i) { return std::log2(nan_max(b.rules[i].freq / b.s.f0, 1.0)); }

// Each partial's distance from the note's own slope evened toward its neighbours' distances; the
// fundamental and the partials 40 dB under the loudest stay.
void purity_from_slope(NoteBuild& b, double p) {
  // All reads come from this copy while writes go to b.slots; otherwise an already smoothed
  // partial would feed into the next one.
  const Slots copy = b.slots;
  const std::size_t count = copy.size();
  double loudest = -INFINITY;
  for (const auto& m : copy)
    if (m) loudest = nan_max(loudest, m->amp_db);
  const double floor = loudest - 40.0;
  std::vector<char> eligible(count, 0);
  for (std::size_t i = 0; i < count; ++i) eligible[i] = copy[i] && copy[i]->amp_db >= floor;
  std::vector<double> x(count), residual(count, 0.0);
  for (std::size_t i = 0; i < count && i < b.rules.size(); ++i) x[i] = ratio_octaves(b, i);
  for (const Field& field : kFields) {
    double sx = 0.0, sy = 0.0;
    std::size_t used = 0;
    for (std::size_t i = 1; i < count; ++i)
      if (eligible[i]) sx += x[i], sy += field.get(*copy[i]), ++used;
    const double mx = used ? sx / static_cast<double>(used) : 0.0;
    const double my = used ? sy / static_cast<double>(used) : 0.0;
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 1; i < count; ++i)
      if (eligible[i]) {
        sxy += (x[i] - mx) * (field.get(*copy[i]) - my);
        sxx += (x[i] - mx) * (x[i] - mx);
      }
    // A slope needs at least three partials with some spread in pitch. With fewer the line is
    // flat, and the residuals are distances from the mean.
    const double beta = used > 2 && sxx > 1e-9 ? sxy / sxx : 0.0;
    for (std::size_t i = 1; i < count; ++i)
      if (eligible[i]) residual[i] = field.get(*copy[i]) - (beta * (x[i] - mx) + my);
    // The fundamental takes no part in the fit, but its neighbours may average over it, so it
    // counts as lying exactly on the line.
    residual[0] = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
      if (!eligible[i]) continue;
      double sum = 0.0, w = 0.0;
      for (std::size_t d = 0; d < 5; ++d) {
        if (i + d < 2 || i + d - 2 >= count || !eligible[i + d - 2]) continue;
        sum += kWeights[d] * residual[i + d - 2];
        w += kWeights[d];
      }
      // The partial itself is eligible and weighs 3, so w is never zero. A residual of 6 dB among
      // four eligible neighbours at 0 gives a = 18 / 9 = 2, and p = 0.5 then leaves 4 dB.
      const double a = sum / w;
      field.set(*b.slots[i], beta * (x[i] - mx) + my + residual[i] + p * (a - residual[i]));
    }
  }
}

// Each partial toward the weighted average of its neighbours; in long spectra the far side of
// the lowest partials counts too.
void purity_from_neighbours(NoteBuild& b, double p) {
  const Slots copy = b.slots;
  const std::size_t count = copy.size();
  // Zero up to 12 partials, 0.5 at 18, and 1 from 24 on.
  const double d = clamp((static_cast<double>(b.rules.size()) - 12.0) / 12.0, 0.0, 1.0);
  for (std::size_t i = 0; i < count; ++i) {
    if (!copy[i]) continue;
    std::array<double, 4> mean{};
    double w_sum = 0.0;
    for (std::size_t k = 0; k < 5; ++k) {
      if (i + k < 2 || i + k - 2 >= count || !copy[i + k - 2]) continue;
      const std::size_t j = i + k - 2;
      double w = kWeights[k];
      // Partial i has only min(i, 2) neighbours below it, so those further above than that are
      // weighted by d. With d = 0 the window stays symmetric, and the fundamental averages with
      // nothing but itself and keeps its values.
      if ((j > i ? j - i : i - j) > std::min<std::size_t>(i, 2)) w *= d;
      if (!(w > 0.0)) continue;
      for (std::size_t f = 0; f < 4; ++f) mean[f] += w * kFields[f].get(*copy[j]);
      w_sum += w;
    }
    for (std::size_t f = 0; f < 4; ++f) {
      const double own = kFields[f].get(*copy[i]);
      kFields[f].set(*b.slots[i], own + p * (mean[f] / w_sum - own));
    }
  }
}

void voice_curves(NoteBuild& b) {
  const auto& voice = b.model.voice;
  for (std::size_t i = 0; i < b.slots.size() && i < b.rules.size(); ++i) {
    auto& slot = b.slots[i];
    if (!slot) continue;
    const double f = b.rules[i].freq;
    slot->amp_db += voice.level_db(b.s.key, i + 1, f);
    slot->sigma_after /= voice.ring(f);
    slot->after_db += voice.bloom_db(f);
  }
}

// A sum of squares, so restoring an energy means scaling the excitations by the square root of the
// energy ratio.
double energy(const std::vector<RulePartial>& rules) {
  double e = 0.0;
  for (const auto& r : rules) e += r.excitation * r.excitation;
  return e;
}

void scale(std::vector<RulePartial>& rules, double g) {
  for (auto& r : rules) r.excitation *= g;
}

// The cache key holds the bit patterns of both doubles, so only exactly equal inputs hit. A
// missing hammer or rule energy counts as 0, and that result is cached too.
double hammer_energy(const NoteBuild& b, double velocity, double hardness) {
  const EnergyKey key{b.s.key, std::bit_cast<std::uint64_t>(velocity), std::bit_cast<std::uint64_t>(hardness), b.s.soft};
  if (const std::optional<double> hit = b.model.energy_cache.find(key)) return *hit;
  const auto h = b.model.hammer_of(b.s.key, velocity, b.s.soft, hardness);
  const double e = h ? b.model.rule_energy(b.s.key, *h).value_or(0.0) : 0.0;
  b.model.energy_cache.insert(key, e);
  return e;
}

// The measured levels blended with the rule's excitation by tone match, the felt's hardness
// worked in, the note's energy held.
void measured_excitation(NoteBuild& b) {
  const auto& k = b.knobs;
  const auto& s = b.s;
  const double tm = k.tone_match;
  const double h = k.hardness;
  const bool hm = k.hardness_model >= 0.5;
  const bool hard = hm && h != kNeutralHardness;
  double target = energy(b.rules);
  if (hard) {
    const double e1 = hammer_energy(b, s.vel_frac, kNeutralHardness), e2 = hammer_energy(b, 0.75, h);
    const double e3 = hammer_energy(b, s.vel_frac, h), e4 = hammer_energy(b, 0.75, kNeutralHardness);
    // Swaps the energy gain that hardness h brings at this velocity for the gain it brings at
    // 0.75. If h triples the energy here but doubles it at 0.75, the target is multiplied by 2/3;
    // at velocity 0.75 the factor is 1.
    target *= e1 * e2 / nan_max(e3 * e4, 1e-300);
  }
  const ToneMatch* even = ToneMatch::even();
  std::vector<double> curve;
  if (!b.every_key && k.even_tone > 0.0 && even) curve = ToneMatch::curve(*even, s.note, s.vel);
  // With the hardness model on, the tilt is a fixed 0.1, because h is worked in after the blend.
  // With it off, h tilts the spectrum here: h = 0.8 gives an exponent of 0.6, which raises a
  // partial at four times f0 by about 2.3.
  const double tilt = hm ? 2.0 * (kNeutralHardness - 0.5) : 2.0 * (h - 0.5);
  for (std::size_t i = 0; i < b.slots.size() && i < b.rules.size(); ++i) {
    auto& r = b.rules[i];
    const double ratio = r.freq / s.f0;
    double m = b.slots[i] ? std::pow(10.0, b.slots[i]->amp_db / 20.0) * std::pow(nan_max(ratio, 1.0), tilt) : 1e-9;
    if (!curve.empty()) m *= std::pow(10.0, ToneMatch::at(*even, curve, ratio) * k.even_tone / 20.0);
    // A geometric blend: at tm = 0.5, a measured 0.04 and a rule value of 0.01 give 0.02. The 1e-9
    // used for an empty slot and the 1e-30 floor keep both logarithms finite.
    r.excitation = std::exp(tm * std::log(m) + (1.0 - tm) * std::log(nan_max(r.excitation, 1e-30)));
  }
  if (const double e = energy(b.rules); e > 0.0) scale(b.rules, std::sqrt(target / e));
  if (hard) {
    const double ea = energy(b.rules);
    for (auto& r : b.rules) r.excitation *= std::pow(std::pow(nan_max(r.freq / s.f0, 1.0), 2.0 * (h - 0.55)), tm);
    // The fourth root undoes only half of the energy change in decibels. If the tilt makes the
    // energy 16 times larger, the scale is 0.5 and a factor of 4 remains.
    if (const double eb = energy(b.rules); eb > 0.0) scale(b.rules, std::pow(ea / eb, 0.25));
  }
}

// Without measured records the rule excitation takes the tone-match curve, its energy held.
void matched_rules(NoteBuild& b) {
  const double tm = b.knobs.tone_match;
  const ToneMatch* c5 = ToneMatch::c5();
  if (!(tm > 0.0) || !c5) return;
  const auto curve = ToneMatch::curve(*c5, b.s.note, b.s.vel);
  const double e0 = energy(b.rules);
  for (auto& r : b.rules) r.excitation *= std::pow(10.0, ToneMatch::at(*c5, curve, r.freq / b.s.f0) * tm / 20.0);
  if (const double e1 = energy(b.rules); e1 > 0.0) scale(b.rules, std::sqrt(e0 / e1));
}

}  // namespace

void tone_shaping(NoteBuild& b) {
  if (!b.has_slots()) {
    matched_rules(b);
    return;
  }
  // The bell closes part of the gap between purity and 1: purity 0.4 with bell 0.5 gives p = 0.7.
  const double p = b.knobs.purity + nan_min(b.s.bell, 1.0) * (1.0 - b.knobs.purity);
  if (p > 0.0) {
    if (b.knobs.purity_model >= 0.5) purity_from_slope(b, p);
    else purity_from_neighbours(b, p);
  }
  // Runs after the smoothing, which would otherwise even out the voice curves along with the
  // measured irregularities.
  if (b.model.voice.depth != 0.0) voice_curves(b);
  measured_excitation(b);
}

}  // namespace tessaline_core::model::note_detail
