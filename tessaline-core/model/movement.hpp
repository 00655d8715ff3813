#pragma once
// How much of the unison's beating each of the lowest five partials takes, along the keyboard.
// Built once per process (any thread; the others wait), then read without locks.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tessaline_core::model {

struct MovementRow {
  double key = 0.0;  // key index
  std::array<double, 5> shares{};  // partials 1 to 5
  friend bool operator==(const MovementRow&, const MovementRow&) = default;
};

using MovementTable = std::array<MovementRow, 7>;

// The built-in shares, or the 35 numbers of TESSALINE_MOVEMENT row by row when it holds
// exactly 35 (comma-separated pieces that do not read as numbers are skipped).
const MovementTable& movement_table();
// The built-in table with `text`'s 35 numbers in place of its shares; empty unless it has 35.
std::optional<MovementTable> movement_from(std::string_view text);
// The share of partial n (1 and up; 5 and beyond share one value) at a key index.
double movement_share(const MovementTable& table, std::size_t n, double key);

}  // namespace tessaline_core::model
