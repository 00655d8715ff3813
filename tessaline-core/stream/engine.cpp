/*
 * Merges cost counters and keeps two process-wide atomics, the measuring flag and the thread-start
 * hook, shared without a lock.
 */
#include "tessaline-core/stream/engine.hpp"

#include <algorithm>
#include <atomic>

namespace tessaline_core::stream {

namespace {
std::atomic<bool> g_measuring{false};
std::atomic<void (*)()> g_sound_thread_start{nullptr};
}  // namespace

void Parts::add(const Parts& o) noexcept {
  other_ns += o.other_ns;
  segment_ns += o.segment_ns;
  body_ns += o.body_ns;
  mix_ns += o.mix_ns;
  eq_ns += o.eq_ns;
  room_ns += o.room_ns;
  note_on_ns += o.note_on_ns;
  ahead_ns += o.ahead_ns;
  wait_ns += o.wait_ns;
  note_ns += o.note_ns;
  start_ns += o.start_ns;
  voices += o.voices;
  oscillators += o.oscillators;
  bank_rings += o.bank_rings;
  // Layers render the same blocks, so two layers of 10 blocks give 10, not 20.
  blocks = std::max(blocks, o.blocks);
  sounding += o.sounding;
  mics_busy += o.mics_busy;
  room_busy += o.room_busy;
  segments += o.segments;
  note_ons += o.note_ons;
  misses += o.misses;
  filled += o.filled;
  refused += o.refused;
}

void set_measuring(bool on) noexcept { g_measuring.store(on, std::memory_order_relaxed); }
bool measuring() noexcept { return g_measuring.load(std::memory_order_relaxed); }

void on_sound_thread_start(void (*hook)()) noexcept {
  void (*expected)() = nullptr;
  // Succeeds only while the slot is null, so one of two racing hooks stays; strong, as a spurious
  // failure would lose the hook.
  g_sound_thread_start.compare_exchange_strong(expected, hook, std::memory_order_acq_rel);
}

void run_sound_thread_start() noexcept {
  // Acquire pairs with the registering exchange, so the hook sees what was written before it was
  // registered.
  if (auto hook = g_sound_thread_start.load(std::memory_order_acquire)) hook();
}

}  // namespace tessaline_core::stream
