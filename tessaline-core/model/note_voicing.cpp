/*
 * Fills b.slots with one optional measured record per partial in b.rules, looked up by note,
 * velocity, partial number and frequency. The knobs first choose a set of tables and a lookup
 * mode; each slot is then read from the base table, moved toward its evened twin and mixed with
 * the top table, or taken straight from the table that holds every key. Corrections to the prompt
 * decay and to the level follow on the finished slots. An empty b.slots means that nothing
 * measured applies, while a single empty slot means that only that partial has no record.
 */
#include <algorithm>
#include <cmath>

#include "tessaline-core/model/note_stages.hpp"
#include "tessaline-core/model/touch.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model::note_detail {
namespace {

using voicing::Measured;
using voicing::NoteData;
using voicing::Voicing;

struct VoicingTables {
  const Voicing* base = nullptr;
  const Voicing* top = nullptr;
  const Voicing* base_even = nullptr;
  const Voicing* top_even = nullptr;
  const Voicing* every_key = nullptr;  // only when it holds the note
  bool nearest = false;  // an unmeasured key takes the nearest measured note
};

// The binary search relies on notes being in ascending order. The parameter is an int because
// even_ring passes s.note + d, which can fall below 0 and must not wrap round to a high key.
const NoteData* note_in(const Voicing& t, int note) {
  if (note < 0 || note > 255) return nullptr;
  const auto it = std::lower_bound(t.notes.begin(), t.notes.end(), note,
                                   [](const auto& e, int k) { return static_cast<int>(e.first) < k; });
  return it != t.notes.end() && it->first == note ? &it->second : nullptr;
}

// Reads between_keys as a mode: from 0.5 up to 2.5 the clean tables, with the nearest-note lookup
// from 1.5, and otherwise the plain ones. From 2.5 the every-key table is used as well, but a note
// it does not hold falls back to the plain tables.
VoicingTables tables_for(const NoteKnobs& k, std::uint8_t note) {
  const double bk = k.between_keys;
  VoicingTables t;
  if (bk >= 0.5 && bk < 2.5) {
    t = {Voicing::c5_clean(), Voicing::c5_top_clean(), Voicing::c5_clean_evened(), Voicing::c5_top_clean_evened()};
  } else {
    const bool b = k.top_balance >= 0.5;
    t = {Voicing::c5(), b ? Voicing::c5_top_b() : Voicing::c5_top(), Voicing::c5_evened(),
         b ? Voicing::c5_top_b_evened() : Voicing::c5_top_evened()};
    if (bk >= 2.5) {
      const Voicing* every = Voicing::every_key();
      if (every && note_in(*every, note)) t.every_key = every;
    }
  }
  t.nearest = bk >= 1.5 && bk < 2.5;
  return t;
}

struct Lookup {
  std::uint8_t note;
  double vel;
  bool nearest;
  bool every_key;

  std::optional<Measured> operator()(const Voicing* t, std::size_t n, double f) const {
    if (!t) return std::nullopt;
    // The key has its own measurement, so nothing is interpolated between keys. The level goes by
    // partial number and the decay by frequency, and both must be found.
    if (every_key) {
      const NoteData* d = note_in(*t, note);
      if (!d) return std::nullopt;
      const auto amp = Voicing::amp(d->amp_db, t->velocities, vel, n);
      if (!amp) return std::nullopt;
      const auto decay = Voicing::decay_at(*d, t->velocities, vel, f);
      if (!decay) return std::nullopt;
      return Measured{*amp, decay->sigma_after, decay->prompt_ratio, decay->after_db};
    }
    if (!nearest) return Voicing::partial(*t, note, vel, n, f);
    // The measured note closest to this one stands in, its rates scaled by the pitch ratio.
    std::uint8_t m = t->notes.front().first;
    // The strict comparison keeps the earlier note on a tie: with 60 and 66 measured, note 63
    // takes 60. Then g = 2^(3/12), about 1.19, so the record is read at f / 1.19 and its decay
    // rate is raised by 1.19. The prompt rate follows, as it is stored as a ratio to sigma_after.
    for (const auto& [key, data] : t->notes)
      if (std::abs(key - note) < std::abs(m - note)) m = key;
    const double g = std::exp2((static_cast<double>(note) - m) / 12.0);
    auto r = Voicing::partial(*t, m, vel, n, f / g);
    if (r) r->sigma_after *= g;
    return r;
  }
};

// The raw record moved toward the evened one by e: decays geometrically, the level kept.
std::optional<Measured> evened(const Lookup& at, const Voicing* raw, const Voicing* even, double e, std::size_t n,
                               double f) {
  if (e >= 1.0) return at(even, n, f);
  auto r = at(raw, n, f);
  const auto v = at(even, n, f);
  if (r && v) {
    r->sigma_after *= std::pow(v->sigma_after / r->sigma_after, e);
    r->prompt_ratio *= std::pow(v->prompt_ratio / r->prompt_ratio, e);
    r->after_db += e * (v->after_db - r->after_db);
  }
  return r;
}

std::optional<Measured> with_top(const std::optional<Measured>& b, const std::optional<Measured>& t, double tf) {
  if (b && t) {
    return Measured{b->amp_db + tf * (t->amp_db - b->amp_db),
                    b->sigma_after * std::pow(t->sigma_after / b->sigma_after, tf),
                    b->prompt_ratio * std::pow(t->prompt_ratio / b->prompt_ratio, tf),
                    b->after_db + tf * (t->after_db - b->after_db)};
  }
  // With just one side present there is nothing to mix, so the nearer side decides, even if it is
  // the empty one: at tf = 0.3 a record found only in the top table is not used.
  return tf < 0.5 ? b : t;
}

std::optional<Measured> slot_of(const VoicingTables& t, const Lookup& at, double e, double tf, std::size_t n,
                                double f) {
  std::optional<Measured> base;
  if (t.every_key) base = at(t.every_key, n, f);
  else if (e > 0.0 && t.base_even) base = evened(at, t.base, t.base_even, e, n, f);
  else base = at(t.base, n, f);
  // The every-key record stands alone, without evening or a top table.
  if (t.every_key || !t.top || !(tf > 0.0)) return base;
  std::optional<Measured> top;
  if (e >= 1.0 || e <= 0.0 || !t.top_even) top = at(e >= 1.0 && t.top_even ? t.top_even : t.top, n, f);
  else top = evened(at, t.top, t.top_even, e, n, f);
  return with_top(base, top, tf);
}

// An outlying prompt rate of the lowest partials is pulled back toward the neighbouring keys'.
void even_ring(NoteBuild& b, const Voicing& every) {
  const auto& s = b.s;
  for (std::size_t i = 0; i < 4 && i < b.slots.size(); ++i) {
    auto& slot = b.slots[i];
    if (!slot) continue;
    const std::size_t n = i + 1;
    const double f = i < b.rules.size() ? b.rules[i].freq : s.f0;
    std::vector<double> rates;
    for (int d : {-2, -1, 1, 2}) {
      const NoteData* other = note_in(every, s.note + d);
      if (!other || !Voicing::amp(other->amp_db, every.velocities, s.vel, n)) continue;
      // The neighbour is read at the same partial's place in its own series, d semitones away. The
      // product of the two fields is the prompt decay rate.
      if (const auto dec = Voicing::decay_at(*other, every.velocities, s.vel, f * std::exp2(d / 12.0)))
        rates.push_back(dec->sigma_after * dec->prompt_ratio);
    }
    // Fewer than three neighbours are too few to call a value outlying, and a zero sigma_after
    // could not be divided by below.
    if (rates.size() < 3 || !(slot->sigma_after > 0.0)) continue;
    std::sort(rates.begin(), rates.end(), util::total_order_less);
    const std::size_t c = rates.size();
    const double median = c % 2 == 1 ? rates[c / 2] : (rates[c / 2 - 1] + rates[c / 2]) / 2.0;
    const double p = slot->sigma_after * slot->prompt_ratio;
    // Rates within a factor of 2.5 of the median stay. With a median of 4, sigma_after 1 and a
    // ratio of 12, the rate 12 exceeds 10 and the ratio becomes 4. The floor of 1 keeps the prompt
    // decay no slower than the later one.
    if (median / 2.5 > p || p > 2.5 * median) slot->prompt_ratio = util::nan_max(median / slot->sigma_after, 1.0);
  }
}

}  // namespace

void measured_voicing(NoteBuild& b) {
  const auto& k = b.knobs;
  const auto& s = b.s;
  // Cleared first, so that the early return below leaves no slots from a previous run.
  b.slots.clear();
  const VoicingTables t = tables_for(k, s.note);
  b.every_key = t.every_key != nullptr;
  if (!(k.tone_match > 0.0) || (!t.every_key && !t.base)) return;
  const Lookup at{s.note, static_cast<double>(s.vel), t.nearest, b.every_key};
  const double e = util::clamp(k.even_keys, 0.0, 1.0);
  b.slots.reserve(b.rules.size());
  bool any = false;
  for (std::size_t i = 0; i < b.rules.size(); ++i) {
    b.slots.push_back(slot_of(t, at, e, k.treble_fall, i + 1, b.rules[i].freq));
    any = any || b.slots.back().has_value();
  }
  if (!any) {
    b.slots.clear();
    return;
  }
  if (k.ring_even >= 0.5 && t.every_key) even_ring(b, *t.every_key);
  if (const auto* touch = voicing::Touch::table(); k.soft_model >= 0.5 && touch)
    for (std::size_t i = 0; i < b.slots.size(); ++i)
      if (b.slots[i]) b.slots[i]->amp_db += voicing::Touch::db_at(*touch, s.note, s.vel, i + 1);
}

}  // namespace tessaline_core::model::note_detail
