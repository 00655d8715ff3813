/*
 * Holds a small table of keyboard rows and reads it by interpolation. The table is settled at the
 * first call of movement_table, from the environment or the built-in numbers, so later changes to
 * the variable have no effect.
 */
#include "tessaline-core/model/movement.hpp"

#include <cstdlib>
#include <vector>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::model {
namespace {

// Row keys must rise strictly, because movement_share divides by the gap between neighbours.
constexpr MovementTable kBuiltIn{{{3, {0.6, 1.2, 1.4, 2.0, 2.0}},
                                  {15, {0.6, 1.2, 1.4, 2.0, 2.0}},
                                  {27, {0.4, 0.65, 0.8, 1.0, 1.1}},
                                  {39, {0.3, 0.8, 1.1, 1.4, 1.3}},
                                  {51, {0.75, 1.0, 1.2, 1.0, 0.8}},
                                  {63, {0.75, 1.0, 1.2, 1.0, 0.8}},
                                  {75, {0.8, 1.0, 1.0, 1.0, 1.0}}}};

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Skipped pieces leave no hole: the next number takes their place. Number 7, counted from 0, lands
// in row 1 as the share of partial 3; the row keys stay built-in.
std::optional<MovementTable> movement_from(std::string_view text) {
  std::vector<double> numbers;
  while (true) {
    const auto comma = text.find(',');
    if (const auto v = util::parse_number(trimmed(text.substr(0, comma)))) numbers.push_back(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (numbers.size() != 35) return std::nullopt;
  MovementTable t = kBuiltIn;
  for (std::size_t i = 0; i < numbers.size(); ++i) t[i / 5].shares[i % 5] = numbers[i];
  return t;
}

const MovementTable& movement_table() {
  static const MovementTable table = [] {
    const char* text = std::getenv("TESSALINE_MOVEMENT");
    return text ? movement_from(text).value_or(kBuiltIn) : kBuiltIn;
  }();
  return table;
}

double movement_share(const MovementTable& table, std::size_t n, double key) {
  // Partial 0 reads as partial 1.
  const std::size_t m = std::min<std::size_t>(std::max<std::size_t>(n, 1), 5) - 1;
  // The rows around the key: the first row below the first key, the last row above the last.
  std::size_t a = 0;
  while (a + 2 < table.size() && table[a + 1].key <= key) ++a;
  const auto& lo = table[a];
  const auto& hi = table[a + 1];
  const double t = util::clamp((key - lo.key) / (hi.key - lo.key), 0.0, 1.0);
  // Key 33 lies halfway between rows 27 and 39, so partial 1 gets 0.4 - 0.1 * 0.5 = 0.35.
  return lo.shares[m] + (hi.shares[m] - lo.shares[m]) * t;
}

}  // namespace tessaline_core::model
