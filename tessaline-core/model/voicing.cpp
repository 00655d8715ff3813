/*
 * Loads measured voicing tables, derives cleaned and evened versions, and answers what level and
 * decay a partial has at a given key, velocity and frequency. Parsing collects notes by name, lays
 * an optional second table over them, then converts the names to keys and sorts. Voicing::partial
 * is the full lookup: it interpolates inside the two neighbouring notes by velocity through amp
 * and decay_at, then between the notes. Derived tables are copies built from another accessor's
 * static, so their sources stay unchanged.
 */
#include "tessaline-core/model/voicing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/json_error.hpp"

namespace tessaline_core::voicing {
namespace {

using namespace model::table_io;
using model::Bracket;

// Decays whose rate or ratio is not above 0 stay in the table but have no logarithm: every
// lookup passes over them.
bool usable(const Decay& d) { return d.sigma_after > 0.0 && d.prompt_ratio > 0.0; }

Read<Decay> decay_of(const Json& v) {
  static constexpr Field fields[] = {{"sigma_after"}, {"prompt_ratio"}, {"after_db"}};
  auto m = record(v, "Decay", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  Decay d;
  // Targets in the same order as fields; the loop pairs them by index.
  double* out[] = {&d.sigma_after, &d.prompt_ratio, &d.after_db};
  for (std::size_t i = 0; i < 3; ++i) {
    auto x = f64(*(*m)[i]);
    if (!x) return std::unexpected(std::move(x.error()));
    *out[i] = *x;
  }
  return d;
}

Read<std::optional<Decay>> optional_decay(const Json& v) {
  // Null is a successful read of a missing decay, unlike the error path below, which fails the
  // whole table.
  if (v.is_null()) return std::optional<Decay>();
  auto d = decay_of(v);
  if (!d) return std::unexpected(std::move(d.error()));
  return std::optional<Decay>(*d);
}

// Reads levels and decays as [layer][partial]. Their sizes are not compared with each other or
// with freq, so code that indexes them has to check bounds itself.
Read<NoteData> note_of(const Json& v) {
  static constexpr Field fields[] = {{"freq"}, {"amp_db"}, {"decay"}};
  auto m = record(v, "NoteData", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  NoteData note;
  auto freq = f64_seq(*(*m)[0]);
  if (!freq) return std::unexpected(std::move(freq.error()));
  auto amp = seq<std::vector<std::optional<double>>>(
      *(*m)[1], [](const Json& layer) { return seq<std::optional<double>>(layer, optional_f64); });
  if (!amp) return std::unexpected(std::move(amp.error()));
  auto decay = seq<std::vector<std::optional<Decay>>>(
      *(*m)[2], [](const Json& layer) { return seq<std::optional<Decay>>(layer, optional_decay); });
  if (!decay) return std::unexpected(std::move(decay.error()));
  note.freq = std::move(*freq);
  note.amp_db = std::move(*amp);
  note.decay = std::move(*decay);
  return note;
}

// Notes stay under their text names here so that parse_with can replace them by name before names
// become numbers.
struct Table {
  std::vector<double> velocities;
  std::map<std::string, NoteData> notes;  // by member name
};

Read<Table> table_of(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  static constexpr Field fields[] = {{"velocities"}, {"notes"}};
  auto m = record(*json, "Table", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  Table t;
  auto v = f64_seq(*(*m)[0]);
  if (!v) return std::unexpected(std::move(v.error()));
  t.velocities = std::move(*v);
  auto notes = members(*(*m)[1]);
  if (!notes) return std::unexpected(std::move(notes.error()));
  for (const auto& [name, value] : *notes) {
    auto note = note_of(*value);
    if (!note) return std::unexpected(std::move(note.error()));
    t.notes.emplace(name, std::move(*note));
  }
  return t;
}

// Compared exactly, because after a merge notes from both tables are indexed by one shared list of
// velocity layers.
bool same_velocities(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;  // a NaN differs from everything
  return true;
}

// Null means out of range only. For optional entries the pointer can still lead to an empty one,
// so callers test both. It points into layers and must not outlive them.
template <class T>
const T* element(const std::vector<std::vector<T>>& layers, std::size_t layer, std::size_t index) {
  if (layer >= layers.size() || index >= layers[layer].size()) return nullptr;
  return &layers[layer][index];
}

std::optional<double> amp_at(const Layers& layers, std::size_t layer, std::size_t n) {
  // Partials count from 1; this keeps n - 1 from wrapping. A null entry and an index past the row
  // both come back as nothing.
  if (n == 0) return std::nullopt;
  const auto* v = element(layers, layer, n - 1);
  return v ? *v : std::nullopt;
}

// Geometric in rate and ratio, linear in the takeover level; both decays usable.
Decay mix(const Decay& a, const Decay& b, double t) {
  // Halfway between 1 and 4 this gives 2, not 2.5. Both inputs must be above 0, which callers
  // ensure by taking only decays that pass usable.
  const auto geo = [t](double x, double y) { return std::exp(std::log(x) + t * (std::log(y) - std::log(x))); };
  return {geo(a.sigma_after, b.sigma_after), geo(a.prompt_ratio, b.prompt_ratio),
          a.after_db + t * (b.after_db - a.after_db)};
}

std::optional<Voicing> load_one(TableVariable variable, const char* file) {
  return load<Voicing>(variable, file, [](std::string_view text) { return Voicing::parse_with(text, std::nullopt); });
}

// The top text over the base, each resolved from its own variable and built-in text.
std::optional<Voicing> load_merged(TableVariable top_variable, const char* top_file) {
  // Held in this frame while load runs, since the lambda hands parse_with a view of it.
  const auto top = table_text(top_variable.name(), builtin_text(top_file));
  // An absent top table makes the merged table absent; it does not fall back to the base alone.
  if (!top) return std::nullopt;
  return load<Voicing>("TESSALINE_VOICING", "voicing_c5.json",
                                 [&](std::string_view text) { return Voicing::parse_with(text, *top); });
}

// Passes absence on: without a source there is no derived table, and make is not called.
template <class F>
std::optional<Voicing> derived(const Voicing* source, F&& make) {
  if (!source) return std::nullopt;
  return make(*source);
}

}  // namespace

const Voicing* Voicing::c5() {
  static const auto t = load_one("TESSALINE_VOICING", "voicing_c5.json");
  return present(t);
}
const Voicing* Voicing::c5_top() {
  static const auto t = load_merged("TESSALINE_VOICING_TOP", "voicing_top.json");
  return present(t);
}
const Voicing* Voicing::c5_top_b() {
  static const auto t = load_merged("TESSALINE_VOICING_TOP_B", "voicing_top_b.json");
  return present(t);
}
const Voicing* Voicing::every_key() {
  static const auto t = load_one("TESSALINE_VOICING_EVERY", "voicing_every_key.json");
  return present(t);
}
// Calling c5 inside the initializer builds the source first, whichever accessor the program
// reaches first.
const Voicing* Voicing::c5_clean() {
  static const auto t = derived(c5(), cleaned);
  return present(t);
}
const Voicing* Voicing::c5_evened() {
  static const auto t = derived(c5(), evened);
  return present(t);
}
// Cleaning comes before evening, so decays that cleaned drops do not enter their neighbours'
// averages.
const Voicing* Voicing::c5_clean_evened() {
  static const auto t = derived(c5_clean(), evened);
  return present(t);
}
const Voicing* Voicing::c5_top_clean() {
  static const auto t = derived(c5_top(), cleaned);
  return present(t);
}
const Voicing* Voicing::c5_top_evened() {
  static const auto t = derived(c5_top(), evened);
  return present(t);
}
const Voicing* Voicing::c5_top_clean_evened() {
  static const auto t = derived(c5_top_clean(), evened);
  return present(t);
}
const Voicing* Voicing::c5_top_b_evened() {
  static const auto t = derived(c5_top_b(), evened);
  return present(t);
}

// Fails on a malformed table, on differing velocity layers, or when no note name is a valid key.
std::expected<Voicing, std::string> Voicing::parse_with(std::string_view text, std::optional<std::string_view> top) {
  auto base = table_of(text);
  if (!base) return std::unexpected(std::move(base.error()));
  if (top) {
    auto over = table_of(*top);
    if (!over) return std::unexpected(std::move(over.error()));
    if (!same_velocities(base->velocities, over->velocities))
      return std::unexpected(std::string("the two voicing tables have different velocity layers"));
    // Replaces whole notes, not single layers or partials. A top table holding just "84" swaps
    // that note and leaves the others as they were.
    for (auto& [name, note] : over->notes) base->notes.insert_or_assign(name, std::move(note));
  }
  Voicing out;
  out.velocities = std::move(base->velocities);
  for (auto& [name, note] : base->notes) {
    const auto key = note_key(name);
    // Members whose name is not a note number are skipped without an error.
    if (key) out.notes.emplace_back(*key, std::move(note));
  }
  // The map orders names as text, so "100" comes before "21"; the key lookup needs numeric order.
  // Names such as "+60" and "60" give the same key and are both kept, in text order.
  std::stable_sort(out.notes.begin(), out.notes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (out.notes.empty()) return std::unexpected(std::string("empty voicing table"));
  return out;
}

// Removes levels below -300 dB together with their decays. With the entry gone, amp fades the
// partial instead of interpolating towards the extreme value: halfway from -40 to -400 would be
// -220 dB, while the fade gives -55.
Voicing Voicing::cleaned(const Voicing& table) {
  Voicing out = table;
  for (auto& [key, note] : out.notes) {
    for (std::size_t i = 0; i < note.amp_db.size(); ++i) {
      for (std::size_t j = 0; j < note.amp_db[i].size(); ++j) {
        auto& a = note.amp_db[i][j];
        // Exactly -300 stays, and so does a NaN, since the comparison is false for it.
        if (!a || !(*a < -300.0)) continue;
        a.reset();
        // The decay rows may be shorter than the level rows, hence the bounds test.
        if (i < note.decay.size() && j < note.decay[i].size()) note.decay[i][j].reset();
      }
    }
  }
  return out;
}

// Smooths the decays of keys above 80 with the notes next to them in the table, at the same layer
// and partial. It reads from the source and writes to the copy, so a note already smoothed does
// not feed into the next one.
Voicing Voicing::evened(const Voicing& table) {
  Voicing out = table;
  const auto& src = table.notes;
  const auto usable_at = [&](std::size_t p, std::size_t i, std::size_t j) -> const Decay* {
    const auto* d = element(src[p].second.decay, i, j);
    return d && *d && usable(**d) ? &**d : nullptr;
  };
  for (std::size_t p = 0; p < src.size(); ++p) {
    // Lower keys are left as they are, though key 80 can still count as a neighbour of the next
    // note.
    if (src[p].first <= 80) continue;
    auto& decay = out.notes[p].second.decay;
    for (std::size_t i = 0; i < decay.size(); ++i) {
      for (std::size_t j = 0; j < decay[i].size(); ++j) {
        const Decay* d = usable_at(p, i, j);
        if (!d) continue;
        // Starts with the note's own half weight. l1 sums the log of the later rate and l2 the log
        // of that rate times the ratio, so the two rates are averaged separately.
        double w = 0.5, l1 = 0.5 * std::log(d->sigma_after),
               l2 = 0.5 * std::log(d->sigma_after * d->prompt_ratio), a = 0.5 * d->after_db;
        const auto add = [&](const Decay* n) {
          // A missing or unusable neighbour adds nothing, and dividing by w makes up for it. With
          // one neighbour w is 0.75, so the shares are 2/3 and 1/3: an own rate of 1 beside 8
          // becomes 2.
          if (!n) return;
          w += 0.25;
          l1 += 0.25 * std::log(n->sigma_after);
          l2 += 0.25 * std::log(n->sigma_after * n->prompt_ratio);
          a += 0.25 * n->after_db;
        };
        if (p > 0) add(usable_at(p - 1, i, j));
        if (p + 1 < src.size()) add(usable_at(p + 1, i, j));
        // The ratio comes back as the difference of the two mean logs. The limits keep it at 1 or
        // more and the takeover level at 0 dB or below.
        decay[i][j] = Decay{std::exp(l1 / w), std::max(std::exp(l2 / w - l1 / w), 1.0), std::min(a / w, 0.0)};
      }
    }
  }
  return out;
}

// Level of partial n at velocity x within one note, or nothing when neither layer has it.
std::optional<double> Voicing::amp(const Layers& layers, std::span<const double> velocities, double x,
                                   std::size_t n) {
  const Bracket b = model::bracket(velocities, x);
  if (b.alone()) return amp_at(layers, b.lo, n);
  const auto lo = amp_at(layers, b.lo, n);
  const auto hi = amp_at(layers, b.hi, n);
  if (lo && hi) return *lo + b.t * (*hi - *lo);
  // A layer that lacks the partial counts as 30 dB below: the partial fades in.
  if (hi) return *hi + (1.0 - b.t) * -30.0;
  if (lo) return *lo + b.t * -30.0;
  return std::nullopt;
}

// Finds a decay by frequency among the usable partials of one layer, so a gap in the row is
// bridged by its measured neighbours.
std::optional<Decay> Voicing::decay_layer(const NoteData& note, std::size_t layer, double f) {
  if (layer >= note.decay.size()) return std::nullopt;
  const auto& row = note.decay[layer];
  // The usable partials by index: on the stack for the tables' rows, on the heap only for a row
  // longer than any they hold (a note asks this for every partial).
  constexpr std::size_t kOnStack = 64;
  // Both the decay and the frequency of index j are read, so the search ends at the shorter list.
  const std::size_t m = std::min(row.size(), note.freq.size());
  std::array<std::size_t, kOnStack> stack_at{};
  std::vector<std::size_t> heap_at(m > kOnStack ? m : 0);
  std::size_t* at = m > kOnStack ? heap_at.data() : stack_at.data();
  std::size_t present = 0;
  for (std::size_t j = 0; j < m; ++j)
    if (row[j] && usable(*row[j])) at[present++] = j;
  if (present == 0) return std::nullopt;
  // Counts usable partials at or below f, which relies on the note's frequencies ascending.
  // Outside the measured span the nearest end's decay is returned unchanged.
  const std::size_t e = model::count_at_most(present, [&](std::size_t i) { return note.freq[at[i]]; }, f);
  if (e == 0) return *row[at[0]];
  if (e == present) return *row[at[present - 1]];
  const double f0 = note.freq[at[e - 1]], f1 = note.freq[at[e]];
  // Interpolates in log frequency: 200 between 100 and 400 gives 0.5. The 1e-9 floor avoids
  // dividing by 0 when two partials share a frequency.
  const double u = (std::log(f) - std::log(f0)) / std::max(std::log(f1) - std::log(f0), 1e-9);
  return mix(*row[at[e - 1]], *row[at[e]], u);
}

std::optional<Decay> Voicing::decay_at(const NoteData& note, std::span<const double> velocities, double x,
                                       double f) {
  const Bracket b = model::bracket(velocities, x);
  if (b.alone()) return decay_layer(note, b.lo, f);
  const auto lo = decay_layer(note, b.lo, f);
  const auto hi = decay_layer(note, b.hi, f);
  // Unlike amp, a layer without a decay causes no fade; the other layer's decay is used as it is.
  if (!lo) return hi;
  if (!hi) return lo;
  return mix(*lo, *hi, b.t);
}

// Level is looked up by partial number n but decay by frequency f, so a partial that has a level
// but no decay of its own can still take one from nearby partials.
std::optional<Measured> Voicing::partial(const Voicing& table, std::uint8_t k, double x, std::size_t n, double f) {
  if (table.notes.empty()) return std::nullopt;
  // Requires notes sorted by key, as parse_with leaves them; the empty case has to return first
  // because the bracket's indices are used on notes directly.
  const Bracket kb = model::key_bracket(std::span(table.notes), static_cast<double>(k));
  const NoteData& lower = table.notes[kb.lo].second;
  const NoteData& upper = table.notes[kb.hi].second;
  const auto a = amp(lower.amp_db, table.velocities, x, n);
  const auto b = amp(upper.amp_db, table.velocities, x, n);
  if (!a && !b) return std::nullopt;
  // When one of the two notes lacks the partial, the other's level is used whole, without a fade
  // across keys.
  const double level = a && b ? *a + kb.t * (*b - *a) : (a ? *a : *b);
  const auto dl = decay_at(lower, table.velocities, x, f);
  const auto du = decay_at(upper, table.velocities, x, f);
  // A level without any usable decay is not enough for a result.
  if (!dl && !du) return std::nullopt;
  const Decay d = dl && du ? mix(*dl, *du, kb.t) : (dl ? *dl : *du);
  return Measured{level, d.sigma_after, d.prompt_ratio, d.after_db};
}

}  // namespace tessaline_core::voicing
