/*
 * Walks block peaks from the end of a response towards its start, looking for the latest burst
 * that follows a gap.
 */
#include "tessaline-core/stream/room/room_guard.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::stream::room {

std::uint64_t guard(std::span<const float> response, std::uint64_t minimum) {
  constexpr std::size_t kBlock = 1024;
  const std::size_t m = (response.size() + kBlock - 1) / kBlock;
  if (m == 0) return 0;
  std::vector<double> peaks(m, 0.0);
  for (std::size_t i = 0; i < response.size(); ++i) {
    peaks[i / kBlock] = util::nan_max(peaks[i / kBlock], static_cast<double>(std::fabs(response[i])));
  }
  const std::uint64_t w = std::max<std::uint64_t>(1, minimum / kBlock + (minimum % kBlock != 0 ? 1 : 0));
  std::uint64_t e = m;
  double tail = 0.0;
  // `tail` is the highest peak from block g onwards. With w = 2 and peaks 1, 0.01, 0.01, 0.5, 0.1,
  // block 4 passes (0.1 against 0.5), block 3 stops the walk (0.5 > 10 x 0.01), and e = 4 gives
  // 4096 samples.
  for (;;) {
    const std::uint64_t g = e - 1;
    if (g < w) break;
    // The w blocks before g (g >= w here, so the window is whole).
    const double before = *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(g - w),
                                            peaks.begin() + static_cast<std::ptrdiff_t>(g));
    tail = std::max(tail, peaks[g]);
    if (tail > 10.0 * before) break;
    e = g;
  }
  return e * kBlock;
}

}  // namespace tessaline_core::stream::room
