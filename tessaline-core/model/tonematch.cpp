/*
 * Reads a tone-match table from JSON and interpolates it by key, velocity and frequency ratio.
 * Text goes through read, which fills the vectors, and then consistent, which refuses a table
 * whose shape the lookups could not index. For a note, curve settles key and velocity and returns
 * one value per ratio; at then looks up single ratios in that result, so it must get a curve made
 * from the same table. The shared tables are function-local statics, so a failed load stays null
 * for the rest of the process.
 */
#include "tessaline-core/model/tonematch.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/json_error.hpp"

namespace tessaline_core::tonematch {
namespace {

using namespace model::table_io;
using model::Bracket;

Read<ToneMatch> read(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  // The order here matters: record returns members in this order, so indices 0 to 2 pair with axes
  // below, 3 is db and 4 is level.
  static constexpr Field fields[] = {{"keys"}, {"velocities"}, {"ratios"}, {"db"}, {"level", false}};
  auto m = record(*json, "ToneMatch", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  ToneMatch t;
  std::vector<double>* axes[] = {&t.keys, &t.velocities, &t.ratios};
  for (std::size_t i = 0; i < 3; ++i) {
    auto a = f64_seq(*(*m)[i]);
    if (!a) return std::unexpected(std::move(a.error()));
    *axes[i] = std::move(*a);
  }
  auto db = seq<std::vector<std::vector<double>>>(
      *(*m)[3], [](const Json& row) { return seq<std::vector<double>>(row, f64_seq); });
  if (!db) return std::unexpected(std::move(db.error()));
  t.db = std::move(*db);
  // A null pointer means the member was left out. The vector then stays empty, which consistent
  // accepts and level_at turns into 0 dB.
  if ((*m)[4]) {
    auto level = seq<std::vector<double>>(*(*m)[4], f64_seq);
    if (!level) return std::unexpected(std::move(level.error()));
    t.level = std::move(*level);
  }
  return t;
}

// Rows must match their axes in size, because the lookups use bracket indices found on keys and
// velocities to index db and level.
bool consistent(const ToneMatch& t) {
  const auto sized = [](const auto& rows, std::size_t n) {
    return std::all_of(rows.begin(), rows.end(), [n](const auto& r) { return r.size() == n; });
  };
  if (t.keys.empty() || t.velocities.empty() || t.ratios.empty()) return false;
  if (t.db.size() != t.keys.size()) return false;
  for (const auto& key : t.db)
    if (key.size() != t.velocities.size() || !sized(key, t.ratios.size())) return false;
  if (!t.level.empty() && (t.level.size() != t.keys.size() || !sized(t.level, t.velocities.size()))) return false;
  // The ratio lookup divides by neighbouring ratios and takes logarithms of them.
  if (!(t.ratios[0] > 0.0)) return false;
  // Written as a negated greater-than so that a NaN ratio is refused too; equal neighbours would
  // make the divisor log(1) = 0 in at.
  for (std::size_t i = 1; i < t.ratios.size(); ++i)
    if (!(t.ratios[i] > t.ratios[i - 1])) return false;
  return true;
}

}  // namespace

const ToneMatch* ToneMatch::c5() {
  static const auto t = load<ToneMatch>("TESSALINE_TONE_MATCH", "tone_match_c5.json", parse);
  return present(t);
}
const ToneMatch* ToneMatch::even() {
  static const auto t = load<ToneMatch>("TESSALINE_TONE_EVEN", "tone_match_even.json", parse);
  return present(t);
}

std::expected<ToneMatch, std::string> ToneMatch::parse(std::string_view text) {
  auto t = read(text);
  if (!t) return t;
  if (!consistent(*t)) return std::unexpected(std::string("tone match table: empty or inconsistent"));
  return t;
}

double ToneMatch::level_at(const ToneMatch& table, std::uint8_t k, double x) {
  if (table.level.empty()) return 0.0;
  const Bracket kb = model::bracket(table.keys, static_cast<double>(k));
  const Bracket vb = model::bracket(table.velocities, x);
  const auto& lo = table.level.at(kb.lo);
  const auto& hi = table.level.at(kb.hi);
  // Blends along velocity inside one key row; the return line then blends the two rows along the
  // keys.
  const auto side = [&](const std::vector<double>& row) { return (1.0 - vb.t) * row.at(vb.lo) + vb.t * row.at(vb.hi); };
  return (1.0 - kb.t) * side(lo) + kb.t * side(hi);
}

std::vector<double> ToneMatch::curve(const ToneMatch& table, std::uint8_t k, double x) {
  const Bracket kb = model::bracket(table.keys, static_cast<double>(k));
  const Bracket vb = model::bracket(table.velocities, x);
  std::vector<double> out(table.ratios.size());
  const auto& lo = table.db.at(kb.lo);
  const auto& hi = table.db.at(kb.hi);
  // The two brackets do not depend on p, so they are found once and reused for the whole curve.
  for (std::size_t p = 0; p < out.size(); ++p) {
    const double a = (1.0 - vb.t) * lo.at(vb.lo).at(p) + vb.t * lo.at(vb.hi).at(p);
    const double b = (1.0 - vb.t) * hi.at(vb.lo).at(p) + vb.t * hi.at(vb.hi).at(p);
    out[p] = (1.0 - kb.t) * a + kb.t * b;
  }
  return out;
}

double ToneMatch::at(const ToneMatch& table, std::span<const double> curve, double rho) {
  const auto& r = table.ratios;
  const std::size_t g = model::count_at_most(r.size(), [&](std::size_t i) { return r[i]; }, rho);
  // A curve shorter than the bracket needs is a caller's fault, never a read past its end.
  const auto element = [&](std::size_t i) {
    if (i >= curve.size()) throw std::out_of_range("tone match curve shorter than its ratios");
    return curve[i];
  };
  // Below the first ratio and from the last one upwards the end values hold, with no
  // extrapolation.
  if (g == 0 || r.empty()) return element(0);
  // The size is tested first because 0 - 1 would wrap; an empty curve asks for element 0 and
  // throws.
  if (g == r.size()) return element(curve.empty() ? 0 : curve.size() - 1);
  // With neighbours 1 and 4, rho = 2 gives log 2 / log 4 = 0.5, the plain mean of the two dB
  // values.
  const double u = std::log(rho / r[g - 1]) / std::log(r[g] / r[g - 1]);
  return u * element(g) + (1.0 - u) * element(g - 1);
}

}  // namespace tessaline_core::tonematch
