#pragma once
// A stable sort in place that never allocates (std::stable_sort may take a buffer), for the short
// lists of the sound thread: one block's events, a few partials. Quadratic, so only for lists
// that are short or mostly in order already; a flood of events wants a counting sort instead.
#include <cstddef>
#include <span>
#include <utility>

namespace tessaline_core::util {

// Sorts v by less, equal elements keeping their order. Sound thread, no allocation.
template <class T, class Less>
void insertion_sort(std::span<T> v, Less less) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    T x = std::move(v[i]);
    std::size_t j = i;
    for (; j > 0 && less(x, v[j - 1]); --j) v[j] = std::move(v[j - 1]);
    v[j] = std::move(x);
  }
}

}  // namespace tessaline_core::util
