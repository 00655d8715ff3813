#pragma once
// OSC time tags and bundles written by hand, for the tests and benchmarks that send timed
// messages (the program itself never writes bundles).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sorvane_test {

// The OSC time `ahead` seconds from now (seconds since 1900 and a 32-bit fraction).
inline std::uint64_t tag_in(double ahead) {
  const double s = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
                   2208988800.0 + ahead;
  const double whole = std::floor(s);
  return (static_cast<std::uint64_t>(whole) << 32) | static_cast<std::uint64_t>((s - whole) * 4294967296.0);
}

// A time tag `ahead` seconds from now and the steady clock's reading of that same now, so that a
// test can read the play position at the moment the stamp was taken. The wall clock is read
// between two steady readings, again while a pause (the test preempted) parts them.
struct Stamp {
  std::uint64_t tag = 0;
  std::chrono::steady_clock::time_point at;
};
inline Stamp stamp_in(double ahead) {
  Stamp best;
  auto widest = std::chrono::steady_clock::duration::max();
  for (int tries = 0; tries < 64 && widest > std::chrono::microseconds(20); ++tries) {
    const auto a = std::chrono::steady_clock::now();
    const std::uint64_t tag = tag_in(ahead);
    const auto b = std::chrono::steady_clock::now();
    if (b - a >= widest) continue;
    widest = b - a;
    best = {tag, a + (b - a) / 2};
  }
  return best;
}

// "#bundle", the time tag, then each element with its size.
inline std::vector<std::uint8_t> bundle_of(std::uint64_t tag, const std::vector<std::vector<std::uint8_t>>& elements) {
  std::vector<std::uint8_t> b{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(tag >> s));
  for (const auto& m : elements) {
    const auto n = static_cast<std::uint32_t>(m.size());
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(n >> s));
    b.insert(b.end(), m.begin(), m.end());
  }
  return b;
}

}  // namespace sorvane_test
