#pragma once
// The one interface every sound source answers, its cost counters, and the two process-wide
// switches (measuring, and the hook that sound threads run first).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tessaline-core/stream/neighbours.hpp"

namespace tessaline_core::stream {

namespace layers {
class LayerMix;
}

inline constexpr std::size_t kBlock = 1024;

// Cost counters of an engine. Filled only while measuring is on (but `misses` and `refused`);
// durations in ns.
struct Parts {
  std::uint64_t other_ns = 0;
  std::uint64_t segment_ns = 0;
  std::uint64_t body_ns = 0;
  std::uint64_t mix_ns = 0;
  std::uint64_t eq_ns = 0;
  std::uint64_t room_ns = 0;
  std::uint64_t note_on_ns = 0;
  std::uint64_t ahead_ns = 0;
  std::uint64_t wait_ns = 0;
  std::uint64_t note_ns = 0;
  std::uint64_t start_ns = 0;
  std::uint64_t voices = 0;
  std::uint64_t oscillators = 0;
  std::uint64_t bank_rings = 0;
  std::uint64_t blocks = 0;
  std::uint64_t sounding = 0;
  std::uint64_t mics_busy = 0;
  std::uint64_t room_busy = 0;
  std::uint64_t segments = 0;
  std::uint64_t note_ons = 0;
  std::uint64_t misses = 0;
  std::uint64_t filled = 0;
  std::uint64_t refused = 0;  // note-ons dropped beyond what the blocks could start

  // Counter by counter (wrapping), but `blocks` keeps the larger of the two.
  void add(const Parts& other) noexcept;

  friend bool operator==(const Parts&, const Parts&) = default;
};

// The cost of one offline block.
struct BlockCost {
  float load;               // render time / real duration of the block
  std::uint16_t note_ons;   // note-ons delivered in the block
  std::uint16_t voices;     // active voices after the block, at most 65535
};

// What `take_room` hands over: from then on the engine renders dry and without its gain.
struct RoomHandover {
  std::string label;
  std::optional<room::Room> room;
  float gain;
};

// One sound source, driven by one thread at a time. Per block: queue the block's events with
// their offsets, then one `process` (or `process_piece` calls covering the same frames).
// The sound-thread calls (event*, process*, idle, active_voices, last_piece) never allocate in
// steady state and never block. The operations with a body answer as an engine with nothing
// to say (no pieces, voices, announcements, counters, layers or room); an engine overrides
// those it has.
class Engine {
 public:
  virtual ~Engine() = default;

  // Queue an event for the next block at min(offset, 1023) on channel 0.
  virtual void event(std::size_t offset, const midi::EventKind& kind) = 0;
  // Render one block of 1024 frames into (not onto) the first 1024 samples of each buffer.
  virtual void process(std::span<float> left, std::span<float> right) = 0;
  // Whether `process_piece` renders; an engine that answers false is driven in whole blocks.
  virtual bool pieces() const { return false; }
  // Render min(n, 1024) frames, continuing the stream of the blocks.
  virtual void process_piece(std::span<float> /*left*/, std::span<float> /*right*/) {}
  // Nothing sounds nor will without new events: the engine may be dropped without a cut.
  virtual bool idle() const = 0;
  virtual std::size_t active_voices() const { return 0; }
  // A note-on is coming: an engine may prepare its start.
  virtual void prefetch(std::uint8_t /*key*/, std::uint8_t /*velocity*/) {}
  virtual void forget_announced() {}
  virtual std::size_t notes_ahead() const { return 0; }
  // Rendered faster than it is heard (a host's export): a note whose start is not ready is made
  // at once, so that it sounds at its frame, rather than started late when it comes. Engine
  // thread; the making allocates.
  virtual void make_late_notes_at_once(bool /*on*/) {}
  // The counters since the last call, with the state flags filled in; then zeroed.
  virtual Parts take_parts() { return {}; }
  virtual Parts last_piece() const { return {}; }
  // An engine without channels announces the note whatever its channel.
  virtual void prefetch_on(std::uint8_t /*channel*/, std::uint8_t key, std::uint8_t velocity) {
    prefetch(key, velocity);
  }
  virtual void event_on(std::size_t offset, std::uint8_t channel, const midi::EventKind& kind) = 0;
  // Only the layer mix answers with itself.
  virtual layers::LayerMix* layers() { return nullptr; }
  virtual std::optional<RoomHandover> take_room() { return std::nullopt; }
};

// Process-wide, off at start; read without locking on every thread that renders.
void set_measuring(bool on) noexcept;
bool measuring() noexcept;

// Stores the hook if the slot is still empty; a later call changes nothing.
void on_sound_thread_start(void (*hook)()) noexcept;
// Every thread started for sound work calls this first: runs the stored hook, if any.
void run_sound_thread_start() noexcept;

}  // namespace tessaline_core::stream
