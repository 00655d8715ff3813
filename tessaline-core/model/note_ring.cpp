#include <utility>
#include <cmath>

#include "tessaline-core/model/key_curve.hpp"
#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/model/ring.hpp"
#include "tessaline-core/util/insertion_sort.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"

namespace tessaline_core::model::note_detail {
namespace {

using ring::RingTable;

constexpr double kReferencePosition = 0.12;  // the strike point the measured pianos had

// By MIDI note: how much faster a smaller piano's partials fall (base), and how much weaker its
// fundamental is (low, dB).
constexpr std::array<CurvePoint, 7> kSizeBase{
    {{21, 1.0}, {46, 1.0}, {54, 0.6}, {60, 0.4}, {72, 0.3}, {84, 0.27}, {108, 0.3}}};
constexpr std::array<CurvePoint, 6> kSizeLow{{{21, -4.5}, {30, -7.0}, {40, -8.5}, {45, -5.0}, {49, 0}, {108, 0}}};
// Depth of the strike point's comb, by MIDI note.
constexpr std::array<CurvePoint, 5> kCombDepth{{{21, 0.85}, {36, 0.75}, {48, 0.5}, {54, 0.4}, {108, 0.3}}};

void ring_table(NoteBuild& b) {
  const double r = clamp(b.knobs.ring_model, 0.0, 1.0);
  if (!(r > 0.0)) return;
  const RingTable* table = b.knobs.ring_even < 0.5 ? RingTable::grands() : RingTable::grands_b();
  if (!table) table = RingTable::grands();
  if (!table) return;
  const double vel = b.s.vel;
  const double after = RingTable::after_db(*table, b.s.note, vel) * r;
  // Partials beyond the table's carry the factor of the last one it had.
  double k = 1.0;
  for (std::size_t i = 0; i < b.slots.size(); ++i) {
    auto& slot = b.slots[i];
    if (!slot) continue;
    const auto sigma = RingTable::sigma(*table, b.s.note, vel, i + 1);
    if (sigma && slot->sigma_after > 0.0) k = std::pow(*sigma / slot->sigma_after, r);
    const double p = slot->sigma_after * slot->prompt_ratio;
    slot->sigma_after = nan_min(slot->sigma_after * k, p);  // never slower than its own prompt
    slot->prompt_ratio = p / slot->sigma_after;
    slot->after_db += after;
  }
}

void ring_tone(NoteBuild& b) {
  const double t = clamp(b.knobs.ring_tone, 0.0, 1.0);
  const auto* table = ring::RingTone::table();
  if (!(t > 0.0) || !table || b.s.note < 21) return;
  const std::size_t row = b.s.note - 21u;
  if (row >= table->partials.size()) return;
  const auto& offsets = table->partials[row];
  for (std::size_t i = 0; i < b.slots.size() && i < offsets.size(); ++i)
    if (b.slots[i]) b.slots[i]->after_db += nan_min(offsets[i], 0.0) * t;
}

// The piano's build moves the measured levels and rates: its size, strike point and hammer mass.
void build(NoteBuild& b) {
  const auto& k = b.knobs;
  const double note = b.s.note;
  const double size = k.size;
  const double base = piecewise_linear(kSizeBase, note);
  const double low = piecewise_linear(kSizeLow, note);
  const double q = size <= 1.0 ? std::pow(base, 1.0 - size) : std::pow(base, -0.6 * (size - 1.0));
  const double fundamental_db = size <= 1.0 ? (1.0 - size) * low : -(size - 1.0) * low;
  const double p = k.strike_position;
  const double depth = 20.0 * piecewise_linear(kCombDepth, note);
  const double m = b.mass;
  std::vector<double> change(b.slots.size(), 0.0);
  double e0 = 0.0, e1 = 0.0;
  for (std::size_t i = 0; i < b.slots.size(); ++i) {
    if (!b.slots[i]) continue;
    const double n = static_cast<double>(i + 1);
    double c = 0.0;
    if (p != kReferencePosition) {
      const double here = nan_max(std::abs(std::sin(n * util::kPi * p)), 0.1);
      const double ref = nan_max(std::abs(std::sin(kReferencePosition * n * util::kPi)), 0.1);
      c = clamp(depth * std::log10(here / ref), -14.0, 14.0);
    }
    double h = 0.0;
    if (m != 1.0) {
      const double w = 2.0 * b.partial_freq(i + 1) * b.attack;
      h = clamp(20.0 * std::log10((w * w + 1.0) / ((m * w) * (m * w) + 1.0)), -12.0, 12.0);
    }
    change[i] = c + h;
    const double db = b.slots[i]->amp_db;
    e0 += std::pow(10.0, db / 10.0);
    e1 += std::pow(10.0, (db + change[i]) / 10.0);
  }
  const double g = 10.0 * std::log10(e0 / nan_max(e1, 1e-30));
  for (std::size_t i = 0; i < b.slots.size(); ++i) {
    auto& slot = b.slots[i];
    if (!slot) continue;
    slot->sigma_after /= q;
    slot->amp_db += change[i] + g;
    if (i == 0) slot->amp_db += fundamental_db;
  }
}

// The median of the present neighbours' values within three positions (itself left out); empty
// with fewer than two. The upper middle for an even count.
std::optional<double> neighbour_median(const Slots& slots, const std::vector<double>& values, std::size_t i) {
  double v[6];
  std::size_t c = 0;
  const std::size_t lo = i >= 3 ? i - 3 : 0;
  for (std::size_t j = lo; j <= i + 3 && j < slots.size(); ++j)
    if (j != i && slots[j]) v[c++] = values[j];
  if (c < 2) return std::nullopt;
  util::insertion_sort(std::span(v, c), [](double a, double b) { return util::total_order_less(a, b); });
  return v[c / 2];
}

// Each after rate and prompt rate kept in line with the rule and with the neighbouring partials.
void decay_floors(NoteBuild& b) {
  const auto& s = b.s;
  const bool keep = b.knobs.prompt_model >= 0.5;  // a raised after rate leaves the prompt rate
  auto& slots = b.slots;
  const auto raise = [keep](voicing::Measured& m, double floor) {
    if (keep) m.prompt_ratio = nan_max(m.sigma_after * m.prompt_ratio / floor, 1.0);
    m.sigma_after = floor;
  };
  for (std::size_t i = 0; i < slots.size() && i < b.rules.size(); ++i) {
    if (!slots[i]) continue;
    const double f = b.partial_freq(i + 1);
    const double floor = (ceiling_loss(s.hf_loss, f, s.ceiling) + s.base_rate) * s.sustain_factor / 3.0;
    if (slots[i]->sigma_after < floor) raise(*slots[i], floor);
  }
  std::vector<double> rates(slots.size(), 0.0);
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i]) rates[i] = slots[i]->sigma_after;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    const auto m = neighbour_median(slots, rates, i);
    if (m && slots[i]->sigma_after < 0.5 * *m) raise(*slots[i], 0.5 * *m);
  }
  if (!keep) return;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i]) rates[i] = slots[i]->sigma_after * slots[i]->prompt_ratio;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    if (const auto m = neighbour_median(slots, rates, i))
      slots[i]->prompt_ratio = nan_max(clamp(rates[i], 0.5 * *m, 2.0 * *m) / slots[i]->sigma_after, 1.0);
  }
}

}  // namespace

void ring_stage(NoteBuild& b) {
  if (!b.has_slots()) return;
  ring_table(b);
  ring_tone(b);
  if (b.knobs.build_model >= 0.5) build(b);
  decay_floors(b);
}

}  // namespace tessaline_core::model::note_detail
