/*
 * Reads level tables from JSON, smooths one of them along the keys and looks up a decibel value by
 * key and velocity. parse settles the shape of a table, 88 rows of one value per velocity, which
 * evened and db_at then index. The accessors keep their results in function-local statics, so the
 * work is done once, on the first call.
 */
#include "tessaline-core/model/regulate.hpp"

#include <algorithm>
#include <optional>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/json_error.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::regulate {
namespace {

using namespace model::table_io;

}  // namespace

const Regulation* Regulation::strike() {
  static const auto t = load<Regulation>("TESSALINE_STRIKE", "regulation_strike.json", parse);
  return present(t);
}
const Regulation* Regulation::strike_evened() {
  static const auto t = strike() ? std::optional<Regulation>(evened(*strike())) : std::nullopt;
  return present(t);
}
const Regulation* Regulation::built_in() {
  static const auto t = load<Regulation>("TESSALINE_REGULATION", "regulation_built_in.json", parse);
  return present(t);
}
const Regulation* Regulation::top_level() {
  static const auto t = load<Regulation>("TESSALINE_TOP_LEVEL", "regulation_top_level.json", parse);
  return present(t);
}

std::expected<Regulation, std::string> Regulation::parse(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  static constexpr Field fields[] = {{"velocities"}, {"db"}};
  auto m = record(*json, "Regulation", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  auto v = f64_seq(*(*m)[0]);
  if (!v) return std::unexpected(std::move(v.error()));
  auto db = seq<std::vector<double>>(*(*m)[1], f64_seq);
  if (!db) return std::unexpected(std::move(db.error()));
  Regulation t{std::move(*v), std::move(*db)};
  // One row of the wrong length fails the whole table: with 3 velocities, db must hold 88 rows of
  // exactly 3 values.
  const bool shaped = !t.velocities.empty() && t.db.size() == 88 &&
                      std::all_of(t.db.begin(), t.db.end(), [&](const auto& row) { return row.size() == t.velocities.size(); });
  if (!shaped) return std::unexpected(std::string("regulation table: 88 keys of one value per velocity expected"));
  return t;
}

Regulation Regulation::evened(const Regulation& table) {
  Regulation out = table;
  const std::size_t rows = table.db.size();
  if (rows == 0) return out;
  const std::size_t columns = table.db[0].size();
  std::vector<double> median(rows), window;
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t k = 0; k < rows; ++k) {
      window.clear();
      // The window is cut at the keyboard ends: row 0 sees rows 0 to 3, while inner rows see
      // seven. For an even count, size / 2 picks the upper middle value, so row 0 gets the third
      // smallest of four.
      for (std::size_t r = k >= 3 ? k - 3 : 0; r <= std::min(rows - 1, k + 3); ++r) window.push_back(table.db[r].at(c));
      std::sort(window.begin(), window.end(), util::total_order_less);
      median[k] = window[window.size() / 2];
    }
    // Needs the column's medians complete, because row k reads median[k + 1]. End rows count
    // themselves twice: row 0 becomes (2 * median[0] + median[1]) / 3.
    for (std::size_t k = 0; k < rows; ++k)
      out.db[k][c] = (median[k > 0 ? k - 1 : 0] + median[k] + median[std::min(k + 1, rows - 1)]) / 3.0;
  }
  return out;
}

double Regulation::db_at(const Regulation& table, std::uint8_t k, double x) {
  const std::size_t r = static_cast<std::size_t>(std::clamp<int>(k, 21, 108) - 21);
  const model::Bracket b = model::bracket(table.velocities, x);
  const auto& row = table.db.at(r);
  // Capping the upper index lets the last layer, or a single-velocity table, blend with itself;
  // the weights sum to 1 and leave its value unchanged.
  return (1.0 - b.t) * row.at(b.lo) + b.t * row.at(std::min(b.lo + 1, row.size() - 1));
}

}  // namespace tessaline_core::regulate
