#pragma once
// The records the player shares between its threads: the statistics, the play clock and the
// touch map. Every field is an atomic (maxima by compare-and-exchange on the bit patterns of
// values that are never negative) except the underrun log and the report, each behind a lock
// that the real-time threads only try.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "tessaline-core/stream/engine.hpp"

namespace tessaline::player {

// Raises `cell` to `v` when `v` is larger. Any thread, no allocation.
inline void raise_to(std::atomic<float>& cell, float v) noexcept {
  float old = cell.load(std::memory_order_relaxed);
  while (v > old && !cell.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
  }
}
inline void raise_to(std::atomic<std::uint64_t>& cell, std::uint64_t v) noexcept {
  std::uint64_t old = cell.load(std::memory_order_relaxed);
  while (v > old && !cell.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
  }
}

// The measurements of one report period of the sound thread.
struct Report {
  tessaline_core::stream::Parts parts;  // the engines' totals
  std::uint64_t processing_ns = 0;
  std::uint64_t limiter_ns = 0;
  std::uint64_t load = 0;  // per mille of real time
  double seconds = 0.0;    // audio rendered in the period
  double worst_load = 0.0;  // render time / audio time of the worst block
  tessaline_core::stream::Parts worst_parts;
  std::uint64_t worst_frames = 0;
  float reduction_max = 0.0f;  // dB
  std::uint64_t engines = 0;   // at the period's end, the one in use and those fading out
  bool measured = false;
};

struct Stats {
  Stats() { underrun_log.reserve(kUnderrunLog); }
  static constexpr std::size_t kUnderrunLog = 4096;

  // The report published since the last take, or none; each report is taken once.
  std::optional<Report> take_report();
  // The frames at which the ring ran dry since the last take, oldest first; the log is left empty
  // with its storage, which the fill callback keeps to.
  std::vector<std::uint64_t> take_underruns();
  // Gaps in the sound since start: the ring running dry and the output's own xruns.
  std::uint64_t dropouts() const noexcept { return underruns.load() + xruns.load(); }

  std::array<std::atomic<float>, 16> levels{};  // last channel level (dB) per MIDI channel
  std::mutex underrun_lock;                      // tried only by the fill callback
  std::vector<std::uint64_t> underrun_log;
  std::atomic<std::uint64_t> voices{0};
  std::atomic<std::uint64_t> load{0};  // per mille
  std::atomic<std::uint64_t> underruns{0};  // the ring ran dry in a device callback
  // The output's own reports of falling behind once playing: the JACK server's xruns, the sound
  // card's underflow flag.
  std::atomic<std::uint64_t> xruns{0};
  std::atomic<std::uint64_t> late{0};
  std::atomic<std::uint64_t> fading{0};
  std::mutex report_lock;  // tried only by the sound thread
  Report report;
  bool report_fresh = false;  // set with each report, cleared by take_report
  std::atomic<std::uint64_t> asked{0};
  std::atomic<std::uint64_t> callbacks{0};
  std::atomic<std::uint64_t> callback_frames{0};
  std::atomic<std::uint64_t> rendered{0};
  std::atomic<std::uint64_t> take_frames{0};
  std::atomic<float> peak_left{0.0f};
  std::atomic<float> peak_right{0.0f};
  std::atomic<std::uint32_t> channels_in_use{0};
  std::atomic<float> gain_db{0.0f};
  std::atomic<float> reduction_a{0.0f};
  std::atomic<float> reduction_b{0.0f};
  std::atomic<bool> started{false};
  std::atomic<bool> mute{false};
  std::atomic<std::uint8_t> record{0};  // 0 off, 1 armed, 2 taking
  // Messages refused by a full queue or ring (events, commands, takes, scheduled events).
  std::atomic<std::uint64_t> dropped{0};
  // Block render times after the first second, for the benchmark: the worst (ns), and a
  // histogram in steps of 10 microseconds (the last bucket takes everything longer).
  static constexpr std::uint64_t kHistogramStepNs = 10000;
  std::atomic<std::uint64_t> worst_block_ns{0};
  std::array<std::atomic<std::uint32_t>, 512> block_histogram{};
};

// Where the output is: frames delivered, and when the last callback delivered them.
struct PlayClock {
  using Instant = std::chrono::steady_clock::time_point;
  PlayClock(double rate_hz, bool exact_frames) : start(std::chrono::steady_clock::now()), rate(rate_hz), exact(exact_frames) {}

  const Instant start;
  std::atomic<std::uint64_t> played{0};  // moved sequentially consistent, for `BlockCall`
  // The last callback's frames and time, a pair read whole: `stamp_seq` is odd while the callback
  // writes them, and a reader that sees it change reads again. Frames of one callback with the
  // time of the next would put the position a whole period early.
  std::atomic<std::uint64_t> stamp_seq{0};
  std::atomic<std::uint64_t> stamp_ns{0};
  std::atomic<std::uint64_t> stamp_frames{0};
  const double rate;
  const bool exact;

  std::uint64_t since_start_ns(Instant now) const noexcept;
  // The play position in frames now (or at `now`): `played` when exact, else interpolated from
  // the last callback's stamp, forward or back (truncated, saturating). Any thread, no allocation.
  std::uint64_t position() const noexcept { return position_at(std::chrono::steady_clock::now()); }
  std::uint64_t position_at(Instant now) const noexcept;
  // The fill callback: `frames` more were delivered at `now`. Answers the frames delivered in all.
  std::uint64_t advance(std::uint64_t frames, Instant now) noexcept;
};

// Output velocity per input velocity, as the touch curve makes it.
struct TouchMap {
  TouchMap() {
    for (std::size_t v = 0; v < 128; ++v) map[v].store(static_cast<std::uint8_t>(v), std::memory_order_relaxed);
  }
  std::array<std::atomic<std::uint8_t>, 128> map;
  // Count of mappings in the upper 16 bits, then the last input and the last output velocity.
  std::atomic<std::uint32_t> last{0};
  std::atomic<bool> on{false};

  // Maps v and notes it in `last`. Any thread, no allocation.
  std::uint8_t apply(std::uint8_t v) noexcept;
};

}  // namespace tessaline::player
