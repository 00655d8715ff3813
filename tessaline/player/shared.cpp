#include "tessaline/player/shared.hpp"

#include "tessaline-core/util/numeric.hpp"

#include <utility>

namespace tessaline::player {

std::optional<Report> Stats::take_report() {
  std::lock_guard g(report_lock);
  if (!std::exchange(report_fresh, false)) return std::nullopt;
  return report;
}

std::vector<std::uint64_t> Stats::take_underruns() {
  std::lock_guard g(underrun_lock);
  std::vector<std::uint64_t> out(underrun_log.begin(), underrun_log.end());
  underrun_log.clear();
  return out;
}

std::uint64_t PlayClock::since_start_ns(Instant now) const noexcept {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::uint64_t PlayClock::position_at(Instant now) const noexcept {
  if (exact) return played.load(std::memory_order_acquire);
  std::uint64_t frames = 0, stamp = 0;
  for (;;) {
    // Acquire loads, no fences: a value of a newer write brings its odd count with it.
    const std::uint64_t seq = stamp_seq.load(std::memory_order_acquire);
    frames = stamp_frames.load(std::memory_order_acquire);
    stamp = stamp_ns.load(std::memory_order_acquire);
    if ((seq & 1) == 0 && stamp_seq.load(std::memory_order_relaxed) == seq) break;
  }
  const std::uint64_t t = since_start_ns(now);
  if (t >= stamp) {
    const double ahead = static_cast<double>(t - stamp) * 1e-9 * rate;
    return tessaline_core::util::sat_add(frames, tessaline_core::util::sat_cast<std::uint64_t>(ahead));
  }
  // An instant before the last callback (read just before it came, or a moment past): counted
  // back from it, not the callback's frames, which would put that instant up to a period late.
  const double back = static_cast<double>(stamp - t) * 1e-9 * rate;
  return tessaline_core::util::sat_cast<std::uint64_t>(static_cast<double>(frames) - back);
}

std::uint64_t PlayClock::advance(std::uint64_t frames, Instant now) noexcept {
  const std::uint64_t p = played.fetch_add(frames, std::memory_order_seq_cst) + frames;
  // One writer (the output's callback): odd while the pair changes.
  const std::uint64_t seq = stamp_seq.load(std::memory_order_relaxed);
  stamp_seq.store(seq + 1, std::memory_order_relaxed);
  stamp_ns.store(since_start_ns(now), std::memory_order_release);
  stamp_frames.store(p, std::memory_order_release);
  stamp_seq.store(seq + 2, std::memory_order_release);
  return p;
}

std::uint8_t TouchMap::apply(std::uint8_t v) noexcept {
  const std::uint8_t out = map[v & 0x7F].load(std::memory_order_relaxed);
  const std::uint32_t old = last.load(std::memory_order_relaxed);
  last.store((old & 0xFFFF0000u) + 65536u + (static_cast<std::uint32_t>(v) << 8) + out, std::memory_order_relaxed);
  return out;
}

}  // namespace tessaline::player
