/*
 * Turns JSON text into decay tables and answers lookups by key, velocity and partial. ring_of
 * parses and reports errors as text; RingTable::read drops that text and enforces the outer shape,
 * and the static accessors keep one loaded result each. The lengths of the inner rows are not
 * checked on reading, so the lookups compare their indices with the size of the row they use.
 */
#include "tessaline-core/model/ring.hpp"

#include <cmath>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/json_error.hpp"

namespace tessaline_core::ring {
namespace {

using namespace model::table_io;

// dB per neper: 20 / ln 10.
constexpr double kDbPerNeper = 8.685889638065035;

Read<RingTable> ring_of(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  static constexpr Field fields[] = {{"velocities"}, {"late"}, {"after", false}};
  auto m = record(*json, "RingTable", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  RingTable t;
  auto v = f64_seq(*(*m)[0]);
  if (!v) return std::unexpected(std::move(v.error()));
  auto late = seq<std::vector<std::vector<std::optional<double>>>>(*(*m)[1], [](const Json& row) {
    return seq<std::vector<std::optional<double>>>(
        row, [](const Json& layer) { return seq<std::optional<double>>(layer, optional_f64); });
  });
  if (!late) return std::unexpected(std::move(late.error()));
  t.velocities = std::move(*v);
  t.late = std::move(*late);
  // The field marked false may be absent; t.after then stays empty and after_db answers 0 for
  // every key.
  if ((*m)[2]) {
    auto after = seq<std::vector<double>>(*(*m)[2], f64_seq);
    if (!after) return std::unexpected(std::move(after.error()));
    t.after = std::move(*after);
  }
  return t;
}

std::optional<double> late_at(const std::vector<std::vector<std::optional<double>>>& row, std::size_t layer,
                              std::size_t n) {
  // n counts from 1. For n = 0 the subtraction wraps to the largest size_t, which also ends in
  // nullopt.
  if (layer >= row.size() || n - 1 >= row[layer].size()) return std::nullopt;
  return row[layer][n - 1];
}

}  // namespace

std::optional<RingTable> RingTable::read(std::string_view text) {
  auto t = ring_of(text);
  if (!t || t->late.size() != 88 || t->velocities.empty()) return std::nullopt;
  return std::move(*t);
}

const RingTable* RingTable::grands() {
  static const auto t = load<RingTable>("TESSALINE_RING", "ring_grands.json", RingTable::read);
  return present(t);
}
const RingTable* RingTable::grands_b() {
  static const auto t = load<RingTable>("TESSALINE_RING_B", "ring_grands_b.json", RingTable::read);
  return present(t);
}

// Blends the late slopes of the layers around x, then turns dB/s into a positive rate. Slopes of
// -10 and -20 at b.t = 0.25 give -12.5 dB/s, and -12.5 / -8.6859 is about 1.44 per second.
std::optional<double> RingTable::sigma(const RingTable& table, std::uint8_t k, double x, std::size_t n) {
  if (k < 21 || k > 108 || n == 0 || static_cast<std::size_t>(k - 21) >= table.late.size()) return std::nullopt;
  const auto& row = table.late[k - 21];
  const model::Bracket b = model::bracket(table.velocities, x);
  std::optional<double> s;
  if (b.alone()) {
    s = late_at(row, b.lo, n);
  } else {
    const auto lo = late_at(row, b.lo, n);
    const auto hi = late_at(row, b.hi, n);
    // A slope missing in one layer gives way to the other layer's, unblended; with both missing, s
    // stays empty.
    s = lo && hi ? std::optional(*lo + (*hi - *lo) * b.t) : (lo ? lo : hi);
  }
  if (!s) return std::nullopt;
  // Slopes above -0.01 dB/s are held there, so the rate never reaches 0.
  return std::fmin(*s, -0.01) / -kDbPerNeper;
}

double RingTable::after_db(const RingTable& table, std::uint8_t k, double x) {
  if (k < 21 || static_cast<std::size_t>(k - 21) >= table.after.size()) return 0.0;
  const auto& row = table.after[k - 21];
  const model::Bracket b = model::bracket(table.velocities, x);
  if (b.alone()) return b.lo < row.size() ? row[b.lo] : 0.0;
  // A row may be shorter than velocities: without the upper layer the lower one stands alone, and
  // without either the level is 0 dB.
  if (b.hi < row.size()) return row[b.lo] + (row[b.hi] - row[b.lo]) * b.t;
  if (b.lo < row.size()) return row[b.lo];
  return 0.0;
}

std::optional<RingTone> RingTone::read(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::nullopt;
  static constexpr Field fields[] = {{"partials"}};
  auto m = record(*json, "RingTone", fields);
  if (!m) return std::nullopt;
  auto rows = seq<std::vector<double>>(*(*m)[0], f64_seq);
  // Fixes the row count only; rows may differ in length, so code that indexes a partial has to
  // check its row's size.
  if (!rows || rows->size() != 88) return std::nullopt;
  return RingTone{std::move(*rows)};
}

const RingTone* RingTone::table() {
  static const auto t = load<RingTone>("TESSALINE_RING_TONE", "ring_tone.json", RingTone::read);
  return present(t);
}

}  // namespace tessaline_core::ring
