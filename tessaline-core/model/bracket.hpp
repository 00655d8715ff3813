#pragma once
// Where a query falls on an ascending axis (velocity layers, measured keys), as every table
// lookup needs it. Bisection; a NaN query counts as below the axis.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace tessaline_core::model {

// Two neighbours and the fraction between them; lo == hi (and t = 0) when the query lies outside
// the axis, or the axis has one entry, and the end entry stands alone. An empty axis gives 0, 0.
struct Bracket {
  std::size_t lo = 0;
  std::size_t hi = 0;
  double t = 0.0;
  bool below = false;  // the query lies below the first entry (or the axis is empty)
  bool alone() const noexcept { return lo == hi; }
};

// The number of axis entries at or below x; `at(i)` gives entry i as a double.
template <class At>
std::size_t count_at_most(std::size_t m, At&& at, double x) {
  if (std::isnan(x)) return 0;
  std::size_t lo = 0, hi = m;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (at(mid) <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

template <class At>
Bracket bracket_of(std::size_t m, At&& at, double x) {
  const std::size_t g = count_at_most(m, at, x);
  if (g == 0 || m == 0) return {0, 0, 0.0, true};
  if (g == m) return {m - 1, m - 1, 0.0};
  return {g - 1, g, (x - at(g - 1)) / (at(g) - at(g - 1))};
}

inline Bracket bracket(std::span<const double> axis, double x) {
  return bracket_of(axis.size(), [&](std::size_t i) { return axis[i]; }, x);
}

// Over the keys of (key, value) entries sorted by key.
template <class Entry>
Bracket key_bracket(std::span<const Entry> entries, double k) {
  return bracket_of(entries.size(), [&](std::size_t i) { return static_cast<double>(entries[i].first); }, k);
}

}  // namespace tessaline_core::model
