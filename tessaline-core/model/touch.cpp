/*
 * Loads the table of soft-stroke corrections and looks up a dB value by key, velocity and partial.
 * Text passes through touch_of for its structure and Touch::read for its size, and the result is
 * kept in a static. Layer and partial counts are not checked at load, so layer_value handles short
 * or missing rows at lookup.
 */
#include "tessaline-core/model/touch.hpp"

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/json_error.hpp"

namespace tessaline_core::voicing {
namespace {

using namespace model::table_io;

Read<Touch> touch_of(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  static constexpr Field fields[] = {{"velocities"}, {"top"}, {"db"}};
  auto m = record(*json, "Touch", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  Touch t;
  auto v = f64_seq(*(*m)[0]);
  if (!v) return std::unexpected(std::move(v.error()));
  auto top = f64(*(*m)[1]);
  if (!top) return std::unexpected(std::move(top.error()));
  auto db = seq<std::vector<std::vector<double>>>(
      *(*m)[2], [](const Json& row) { return seq<std::vector<double>>(row, f64_seq); });
  if (!db) return std::unexpected(std::move(db.error()));
  t.velocities = std::move(*v);
  t.top = *top;
  t.db = std::move(*db);
  return t;
}

// A layer's correction for partial n: partials past the last measured take the last one's.
double layer_value(const std::vector<std::vector<double>>& rows, std::size_t layer, std::size_t n) {
  // A missing or empty layer means no correction. Past this test n must be at least 1 for n - 1 to
  // be an index, which db_at ensures.
  if (layer >= rows.size() || rows[layer].empty()) return 0.0;
  const auto& row = rows[layer];
  return n <= row.size() ? row[n - 1] : row.back();
}

}  // namespace

std::optional<Touch> Touch::read(std::string_view text) {
  auto t = touch_of(text);
  // The 88 rows stand for MIDI notes 21 to 108.
  if (!t || t->db.size() != 88 || t->velocities.empty()) return std::nullopt;
  return std::move(*t);
}

const Touch* Touch::table() {
  static const auto t = load<Touch>("TESSALINE_TOUCH", "touch.json", read);
  return present(t);
}

double Touch::db_at(const Touch& table, std::uint8_t k, double x, std::size_t n) {
  // Returning for x at or above top also keeps the divisor top - last positive in the fade below.
  if (k < 21 || n == 0 || x >= table.top || static_cast<std::size_t>(k - 21) >= table.db.size()) return 0.0;
  const auto& rows = table.db[k - 21];
  const auto& v = table.velocities;
  const model::Bracket b = model::bracket(v, x);
  if (b.below) return layer_value(rows, 0, n);
  if (b.alone()) {
    // Above the last layer the correction fades linearly to 0 at `top`.
    const double last = v[b.lo];
    // With last = 30, top = 50 and x = 35 the factor is 1 - 5/20 = 0.75.
    return (1.0 - (x - last) / (table.top - last)) * layer_value(rows, b.lo, n);
  }
  const double lo = layer_value(rows, b.lo, n);
  const double hi = layer_value(rows, b.hi, n);
  return lo + b.t * (hi - lo);
}

}  // namespace tessaline_core::voicing
