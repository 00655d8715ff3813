#pragma once
// What travels into the sound thread (timed events, commands) and out of it (take messages,
// spent objects). Every channel is a bounded queue sized at start: a push never allocates or
// waits, and a push into a full queue is refused and counted in `Stats::dropped`. Dropping the
// receiving side closes a channel, after which sends report `Closed`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/util/bounded_queue.hpp"
#include "tessaline-core/util/spsc_ring.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

// Channel byte bits: an event from a file or song, and an event for every layer.
inline constexpr std::uint8_t kFromSong = 0x40;
inline constexpr std::uint8_t kEveryLayer = 0x80;

struct TimedEvent {
  std::uint64_t time = 0;  // frame on the play clock
  std::uint8_t channel = 0;
  tessaline_core::midi::EventKind kind;
};

enum class Sent : unsigned char { Ok, Full, Closed };

// Many senders, one receiver (the sound thread).
template <class T>
class Channel {
 public:
  Channel(std::size_t capacity, std::shared_ptr<Stats> stats) : queue_(capacity), stats_(std::move(stats)) {}

  // Any thread, no allocation. A full channel drops the value (counted).
  Sent send(T value) noexcept {
    if (closed_.load(std::memory_order_acquire)) return Sent::Closed;
    if (queue_.push(std::move(value))) return Sent::Ok;
    stats_->dropped.fetch_add(1, std::memory_order_relaxed);
    return Sent::Full;
  }
  // The receiver.
  bool receive(T& out) noexcept { return queue_.pop(out); }
  void close() noexcept { closed_.store(true, std::memory_order_release); }
  bool closed() const noexcept { return closed_.load(std::memory_order_acquire); }

 private:
  tessaline_core::util::BoundedQueue<T> queue_;
  std::shared_ptr<Stats> stats_;
  std::atomic<bool> closed_{false};
};

inline constexpr std::size_t kEventCapacity = 16384;
inline constexpr std::size_t kCommandCapacity = 64;

using EventChannel = Channel<TimedEvent>;

using LayersAction = std::move_only_function<void(tessaline_core::stream::layers::LayerMix&)>;

// Commands to the sound thread. Boxes move through the queue by pointer; what is spent on the
// sound thread goes back to the owner through the disposal.
struct NewEngine {
  std::unique_ptr<tessaline_core::stream::Engine> engine;
};
struct Panic {};
struct Record {
  std::optional<double> limit;  // seconds after the last note
  bool on = false;
};
struct Layers {
  std::unique_ptr<LayersAction> action;
};
using Cmd = std::variant<std::monostate, NewEngine, Panic, Record, Layers>;
using CommandChannel = Channel<Cmd>;

// Take audio travels in pooled blocks of one 1024-frame stereo block each: the sound thread takes
// a free block, the owner gives it back once it has read it.
class TakeBlocks {
 public:
  static constexpr std::size_t kFrames = 1024;
  // `count` blocks. Allocates.
  explicit TakeBlocks(std::size_t count);
  // Sound thread: a free block's index, or none when the owner has not given enough back.
  std::optional<std::uint32_t> take() noexcept;
  // Owner thread.
  void give_back(std::uint32_t index) noexcept;
  std::span<float> samples(std::uint32_t index) noexcept {
    return std::span(storage_).subspan(index * 2 * kFrames, 2 * kFrames);
  }

 private:
  std::vector<float> storage_;
  tessaline_core::util::SpscRing<std::uint32_t> free_;
};

// One message of an audio take. A take is: Start (the frames of pre-roll that follow), that many
// frames in Preroll blocks, then Audio and Event messages (a block's events before its audio),
// then one End. Samples are interleaved left, right in the block `block` of the pool.
struct Rec {
  enum class Kind : unsigned char { Start, Preroll, Audio, Event, End };
  Kind kind = Kind::Start;
  std::uint32_t block = 0;
  std::uint32_t frames = 0;    // Start: pre-roll frames; Preroll/Audio: frames in the block
  std::uint64_t time = 0;      // Event: frames since the take's origin; End: frames to cut
  std::uint8_t channel = 0;
  tessaline_core::midi::EventKind event;
};

// The takes channel: one writer (the sound thread), one reader (the owner).
struct TakeChannel {
  explicit TakeChannel(std::size_t blocks) : pool(blocks), ring(blocks * 2 + 4096) {}
  TakeBlocks pool;
  tessaline_core::util::SpscRing<Rec> ring;
};

}  // namespace tessaline::player
