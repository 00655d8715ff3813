/*
 * Lists the partials of the model's strings once, sorted by frequency, then finds by binary search
 * those that a struck note sets ringing. There are two routes. In the first the caller fills
 * `inputs`, `drives` merges them, and `ring` turns the merged drives into `rings`, so `drives`
 * must run before `ring`. In the second `excite` and `wash` take frequency and amplitude pairs and
 * both write `out`, clearing it first, so one result must be used before the other is asked for
 * with the same scratch. The table does not change after construction; the searches write only to
 * the caller's scratch.
 */
#include "tessaline-core/stream/synth/sympathetic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/util/insertion_sort.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::sympathetic {

namespace {

constexpr double kMaxString = 8000.0;
constexpr std::size_t kStringPartials = 24;
constexpr double kRingSpan = 1.5;           // Hz each side
constexpr double kMergeCents = 3.0;
constexpr double kExciteRatio = 1.0023131618421728;  // 4 cents
constexpr double kQuarterOctave = 1.189207115002721;
constexpr double kWashTop = 3000.0;
constexpr std::size_t kExcitePairs = 80;

// Signed distance from g up to f, 1200 to the octave; both must be above zero.
double cents(double f, double g) { return 1200.0 * std::log2(f / g); }

// Keeps the `pairs` loudest (partial, twin) pairs of a list, stably by the first's |amp|.
void keep_loudest_pairs(std::vector<model::Partial>& list, std::size_t pairs, ExciteScratch& s) {
  // Entries 2i and 2i + 1 must be a partial and its twin, as `excite` pushes them. A list within
  // the limit keeps its table order; a cut one comes out loudest first.
  if (list.size() <= 2 * pairs) return;
  s.order.clear();
  for (std::size_t i = 0; i < list.size() / 2; ++i) s.order.push_back(i);
  // Index as the tie-break: stable without std::stable_sort's buffer.
  std::sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) {
    const double la = std::fabs(list[2 * a].amp), lb = std::fabs(list[2 * b].amp);
    return la != lb ? la > lb : a < b;
  });
  s.kept.clear();
  for (std::size_t k = 0; k < pairs; ++k) {
    s.kept.push_back(list[2 * s.order[k]]);
    s.kept.push_back(list[2 * s.order[k] + 1]);
  }
  // Copied back, not swapped: each list keeps its own capacity.
  list.assign(s.kept.begin(), s.kept.end());
}

// The partials with amp > 0, sorted by frequency (stable), into `kept`.
void audible_sorted(std::span<const std::array<double, 2>> partials, std::vector<std::array<double, 2>>& kept) {
  kept.clear();
  for (const auto& p : partials) {
    if (p[1] > 0.0) kept.push_back(p);
  }
  util::insertion_sort(std::span(kept), [](const auto& a, const auto& b) { return a[0] < b[0]; });
}

}  // namespace

void ExciteScratch::reserve(std::size_t partials, std::size_t strings) {
  sorted.reserve(partials);
  merged.reserve(partials);
  // Kept partials lie 3 cents apart or more, so a string is within 4 cents of at most four of
  // them, and each time it adds a partial and its twin.
  out.low.reserve(8 * strings);
  out.high.reserve(8 * strings);
  // One index per pair: a list of up to 8 entries per string holds up to 4 pairs per string.
  order.reserve(4 * strings);
  kept.reserve(2 * kExcitePairs);
}

void RingScratch::reserve(std::size_t n) {
  inputs.reserve(n);
  drives.reserve(n);
  rings.reserve(4 * n);
  kept.reserve(kMaxRings);
  order.reserve(4 * n);
}

StringTable::StringTable(const model::Model& model) {
  for (std::size_t k = 0; k < model::kKeys; ++k) {
    const double f0 = model.fundamental(k).value_or(0.0);
    const double b = model.inharmonicity_of(k).value_or(0.0);
    for (std::size_t n = 1; n <= kStringPartials; ++n) {
      const double nn = static_cast<double>(n);
      // Stiffness stretches the upper partials, so partial n lies above n times the fundamental
      // when b is positive. With f0 = 440 and b = 0, n = 18 gives 7920 Hz and is kept, while n =
      // 19 gives 8360 Hz and ends the key.
      const double f = nn * f0 * std::sqrt(1.0 + b * nn * nn);
      if (f > kMaxString) break;
      const model::SustainRates r = model.sustain_rates(k, f).value_or(model::SustainRates{});
      entries_.push_back({f, k, r.rate, std::fmax(r.damper_rate, kMinDamperRate)});
    }
  }
  for (const StringPartial& e : entries_) {
    // A NaN passes the 8 kHz test above, since comparing it is false, and would break the ordering
    // that the sort and the binary searches rely on.
    if (std::isnan(e.freq)) std::abort();
  }
  // Equal frequencies stay in key order, which keeps the table, and so the order in which `wash`
  // draws its phases, reproducible.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const StringPartial& a, const StringPartial& b) { return a.freq < b.freq; });
}

void drives(RingScratch& s) {
  auto& in = s.inputs;
  // Written as a negated test so that a NaN amplitude or decay is dropped too.
  in.erase(std::remove_if(in.begin(), in.end(), [](const DriveInput& p) { return !(p.amp > 0.0 && p.decay <= 25.0); }),
           in.end());
  util::insertion_sort(std::span(in), [](const DriveInput& a, const DriveInput& b) { return a.freq < b.freq; });
  s.drives.clear();
  auto same = [](double d1, double d) { return std::fabs(d1 - d) <= 1e-6 * d; };
  for (const DriveInput& p : in) {
    // Sorted input makes the last drive the only one to compare with. Its frequency stays that of
    // its first partial, so merging does not chain: of partials at 0, 2 and 4 cents, the second
    // joins the first and the third opens a new drive.
    if (!s.drives.empty() && std::fabs(cents(p.freq, s.drives.back().freq)) < kMergeCents) {
      Drive& d = s.drives.back();
      if (same(d.a.decay, p.decay)) {
        if (p.amp > d.a.amp) d.a = {p.amp, d.a.decay, p.phase};
      } else if (same(d.b.decay, p.decay)) {
        // A drive has room for two decays. With a = 0.5 and b = 0.2, a partial of 0.6 with a third
        // decay replaces b, and the swap below then leaves a = 0.6 and b = 0.5; a partial of 0.1
        // would be dropped.
        if (p.amp > d.b.amp) d.b = {p.amp, d.b.decay, p.phase};
      } else if (p.amp > d.b.amp) {
        d.b = {p.amp, p.decay, p.phase};
      }
      if (d.b.amp > d.a.amp) std::swap(d.a, d.b);
      continue;
    }
    s.drives.push_back({p.freq, {p.amp, p.decay, p.phase}, {}});
  }
}

void StringTable::ring(std::size_t exclude, const WeightRule& weight, double cutoff, RingScratch& s) const {
  s.rings.clear();
  for (const Drive& d : s.drives) {
    const double f = d.freq;
    const auto first = std::upper_bound(entries_.begin(), entries_.end(), f - kRingSpan,
                                        [](double x, const StringPartial& e) { return x < e.freq; });
    // Visits the same strings on both passes: the first sums their closeness t, the second needs
    // those sums to scale each one. t falls linearly from 1 at the drive's frequency to 0 at 1.5
    // Hz away.
    auto candidates = [&](auto&& visit) {
      for (auto it = first; it != entries_.end() && it->freq < f + kRingSpan; ++it) {
        if (it->freq > f - kRingSpan && it->key != exclude) visit(*it, 1.0 - std::fabs(it->freq - f) / kRingSpan);
      }
    };
    double s1 = 0.0, s2 = 0.0;
    candidates([&](const StringPartial&, double t) {
      s1 += t;
      s2 += t * t;
    });
    // No string in reach: skipping here also avoids dividing by zero below.
    if (!(s2 > 0.0)) continue;
    // Shares the drive out by energy, so that more strings in reach do not add up to a louder
    // ring. Two strings exactly on f give s1 = s2 = 2 and 0.707 each, whose squares sum to 1; one
    // string 0.75 Hz off keeps its t of 0.5. The last factor is 0.707 at the cutoff and falls
    // about as 1/f² well above it.
    const double norm = std::fmin(s1, 1.0) / std::sqrt(s2) / std::sqrt(1.0 + std::pow(f / cutoff, 4.0));
    candidates([&](const StringPartial& e, double t) {
      // The weight comes after the scaling, so a weakly weighted string does not hand its share to
      // its neighbours.
      const double r = t * norm * weight.of(e);
      if (!(r > 0.0)) return;
      // Both components start a quarter cycle behind the drive. A string near several drives gets
      // one ring from each.
      s.rings.push_back({r * d.a.amp, d.a.decay, d.a.phase - util::kPi / 2.0, r * d.b.amp, d.b.decay,
                         d.b.phase - util::kPi / 2.0, e.freq, e.key < kFirstUndamped ? e.damper_rate : 0.0, e.key});
    });
  }
  if (s.rings.size() <= kMaxRings) return;
  s.order.clear();
  for (std::size_t i = 0; i < s.rings.size(); ++i) s.order.push_back(i);
  auto loud = [&](std::size_t i) {
    const double a = s.rings[i].amp_a + s.rings[i].amp_b;
    // A NaN would break the strict ordering that std::sort requires.
    if (std::isnan(a)) std::abort();
    return a;
  };
  // Index as the tie-break: stable without std::stable_sort's buffer.
  std::sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) {
    const double la = loud(a), lb = loud(b);
    return la != lb ? la > lb : a < b;
  });
  s.kept.clear();
  for (std::size_t i = 0; i < kMaxRings; ++i) s.kept.push_back(s.rings[s.order[i]]);
  // Copied back, not swapped: the ring list keeps its own capacity.
  s.rings.assign(s.kept.begin(), s.kept.end());
}

void StringTable::excite(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
                         double gain_high, ExciteScratch& s) const {
  audible_sorted(partials, s.sorted);
  s.merged.clear();
  for (const auto& p : s.sorted) {
    if (!s.merged.empty() && std::fabs(cents(p[0], s.merged.back()[0])) < kMergeCents) {
      // The merged partial keeps the lowest frequency of its group and the largest amplitude, not
      // the sum.
      if (p[1] > s.merged.back()[1]) s.merged.back()[1] = p[1];
      continue;
    }
    s.merged.push_back(p);
  }
  const double gl = 0.12 * gain_low, gh = 0.12 * gain_high;
  s.out.low.clear();
  s.out.high.clear();
  for (const auto& [f, a] : s.merged) {
    if (!(a > 0.0)) continue;
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), f / kExciteRatio,
                                        [](const StringPartial& e, double x) { return e.freq < x; });
    for (auto it = first; it != entries_.end() && it->freq <= f * kExciteRatio; ++it) {
      if (it->key == exclude) continue;
      const bool high = it->key >= kFirstUndamped;
      // Full weight at an exact match, none at 4 cents: a string 1 cent off with a gain of 1 gets
      // 0.75 * 0.12 = 0.09.
      const double w = (1.0 - std::fabs(cents(it->freq, f)) / 4.0) * (high ? gh : gl);
      if (!(w > 0.0)) continue;
      // The phase depends on the string's frequency alone, so it repeats from note to note yet is
      // scattered across strings. For 100 Hz, x = 61.80339, and its fraction 0.80339 gives about
      // 5.05 radians.
      const double x = it->freq * 0.6180339;
      const double phase = util::kTwoPi * (x - std::floor(x));
      const double damp = high ? 0.0 : it->damper_rate;
      auto& list = high ? s.out.high : s.out.low;
      list.push_back({it->freq, w * a, it->rate, damp, phase});
      // Same frequency and phase with opposite sign, so the two cancel at the start. It must
      // directly follow its partner, because `keep_loudest_pairs` finds twins by position.
      list.push_back({it->freq, -w * a, kGrowRate, damp, phase});
    }
  }
  // Each list has its own limit, so loud undamped strings cannot push out damped ones.
  keep_loudest_pairs(s.out.low, kExcitePairs, s);
  keep_loudest_pairs(s.out.high, kExcitePairs, s);
}

void StringTable::wash(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
                       double gain_high, std::uint64_t seed, ExciteScratch& s) const {
  // Cleared ahead of the early return, so a note with nothing to wash does not leave the previous
  // result behind.
  s.out.low.clear();
  s.out.high.clear();
  audible_sorted(partials, s.sorted);
  const auto& kept = s.sorted;
  if (kept.empty() || (!(gain_low > 0.0) && !(gain_high > 0.0))) return;
  util::SplitMix64 rng(seed ^ 0x9E3779B94514E604ULL);
  for (const StringPartial& e : entries_) {
    if (e.freq > kWashTop) break;
    if (e.key == exclude) continue;
    const bool high = e.key >= kFirstUndamped;
    const double b = high ? gain_high : gain_low;
    if (!(b > 0.0)) continue;
    const auto first = std::lower_bound(kept.begin(), kept.end(), e.freq / kQuarterOctave,
                                        [](const auto& p, double x) { return p[0] < x; });
    double j = 0.0;
    for (auto it = first; it != kept.end() && (*it)[0] <= e.freq * kQuarterOctave; ++it) {
      // Takes the strongest single partial, not a sum, so a dense spectrum does not swell the
      // wash. A partial of amplitude 0.3 a semitone away, 1/12 octave, counts as (1 - 4/12) * 0.3
      // = 0.2.
      j = std::fmax(j, (1.0 - 4.0 * std::fabs(std::log2((*it)[0] / e.freq))) * (*it)[1]);
    }
    if (!(j > 0.0)) continue;
    // Drawn only for strings that sound, so the same seed gives the same phases only with the same
    // spectrum, excluded key and choice of gains above zero.
    const double phase = util::kTwoPi * rng.uniform();
    (high ? s.out.high : s.out.low).push_back({e.freq, b * j, e.rate, high ? 0.0 : e.damper_rate, phase});
  }
}

Excited StringTable::excite(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
                            double gain_high) const {
  ExciteScratch s;
  excite(exclude, partials, gain_low, gain_high, s);
  // `out` is a member of the local scratch, so without the move its lists would be copied.
  return std::move(s.out);
}

Excited StringTable::wash(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
                          double gain_high, std::uint64_t seed) const {
  ExciteScratch s;
  wash(exclude, partials, gain_low, gain_high, seed, s);
  return std::move(s.out);
}

}  // namespace tessaline_core::sympathetic
