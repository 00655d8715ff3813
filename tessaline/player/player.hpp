#pragma once
// The live player: a running engine and everything needed to hear it. `start` asks the output
// for its rate, sizes the sample ring, starts the output and the sound thread, and answers the
// player or a message for the user. The owner sends events and commands, reads the shared
// records, and calls `collect` now and then (and the player's drop does it last) to free what the
// real-time threads handed back.
//
// Thread: the owner's (any thread but the sound thread); start and drop allocate and join.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tessaline/player/block_call.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/start_pace.hpp"
#include "tessaline-core/util/disposal.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/fill.hpp"
#include "tessaline/player/key_take.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/output.hpp"
#include "tessaline/player/renderer.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

class TapThread;

// Key-downs a host's buffer may start at once, beyond the pace: a block's share.
inline constexpr std::size_t kHostStartBurst = tessaline_core::stream::kStartsPerBlock;

// What a host's process call drives for kind 3: the renderer on an exact clock. `lead` is the
// delay added to every host event, `gain` the mute ramp reached so far, `pace` the key-downs the
// host's buffers may still start (a buffer may carry any number: a call's work stays bounded).
struct HostRender {
  std::unique_ptr<Renderer> renderer;
  std::shared_ptr<PlayClock> clock;
  std::uint64_t lead = 0;
  float gain = 1.0f;
  std::shared_ptr<TouchMap> touch;
  tessaline_core::stream::StartPace pace{kHostStartBurst};
  // The host's thread: the host renders faster than it is heard (an export), so every note sounds
  // at its frame, made at once when its start is not ready, never late.
  bool offline = false;

  // The host's thread, before `render`: one event at `offset` frames into the buffer about to
  // be rendered, `lead` later; a note-on's velocity goes through the touch map. A key-down beyond
  // the pace is dropped and counted in the report's `refused`, as the engines count theirs;
  // key-ups and pedals always pass. No allocation.
  void event(std::uint64_t offset, std::uint8_t channel, const tessaline_core::midi::EventKind& kind) noexcept;
  // The host's thread: the waiting commands and events, then n = left.size() frames (right as
  // long) in blocks of at most 1024, under the 5 ms ramp to the mute setting; the clock advances
  // by n once. No allocation.
  void render(std::span<float> left, std::span<float> right) noexcept;
  // What the host is told to make up for: the lead and the limiter's look-ahead, in frames.
  std::uint64_t latency() const noexcept { return lead + renderer->look_ahead(); }
};

class Player {
 public:
  // engine: usually a layer mix; latency in seconds (the caller's setting); kind 0 shared, 1
  // exclusive, 2 silent, 3 host (any other is 0); host_rate for kind 3.
  static std::expected<std::unique_ptr<Player>, std::string> start(std::unique_ptr<tessaline_core::stream::Engine> engine,
                                                                   double latency, std::uint32_t kind,
                                                                   std::uint32_t host_rate);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Owner thread; a full or closed channel drops the command (counted when full).
  void panic();
  void layers(LayersAction action);
  // The new engine becomes the newest; the older ones fade. Wrapped here when the player renders
  // pieces and the engine cannot (wrapping allocates).
  void engine(std::unique_ptr<tessaline_core::stream::Engine> engine);
  void record(std::optional<double> limit, bool on);
  // Waits, `patience` at most, until the sound thread has taken the record commands sent before
  // and its recorder is off, so that the end of a take they ended is in `takes()`. Answers
  // whether it is. Owner thread; a player without a device is woken for it.
  bool wait_recorder_off(std::chrono::nanoseconds patience);
  // Ends a take in progress at once (a first record-off fades it out, a second cuts it there),
  // then waits for the recorder as wait_recorder_off does. Owner thread.
  bool end_take_at_once(std::chrono::nanoseconds patience);
  // Frees what the real-time threads handed back. Owner thread.
  std::size_t collect() { return disposal_->collect(); }

  const std::shared_ptr<EventChannel>& events() const { return events_; }
  const std::shared_ptr<CommandChannel>& commands() const { return commands_; }
  const std::shared_ptr<Stats>& stats() const { return stats_; }
  const std::shared_ptr<PlayClock>& clock() const { return clock_; }
  const std::shared_ptr<Keys>& keys() const { return keys_; }
  const std::shared_ptr<KeyTake>& key_take() const { return key_take_; }
  const std::shared_ptr<TouchMap>& touch() const { return touch_; }
  const std::shared_ptr<TakeChannel>& takes() const { return takes_; }
  HostRender* host() { return host_ ? &*host_ : nullptr; }
  // Hands the host side over to whoever drives it (the plug-in's sound path); none after the
  // first call, and for the other kinds.
  std::optional<HostRender> take_host() { return std::exchange(host_, std::nullopt); }
  std::uint64_t lead() const { return lead_; }
  std::uint64_t base_lead() const { return base_lead_; }
  bool lead_raised() const { return lead_raised_; }
  // The frames the device takes at a time, when they made the player raise its lead above
  // base_lead(); none otherwise.
  std::optional<std::uint64_t> device_period() const { return period_; }
  bool pieces() const { return pieces_; }
  double rate() const { return clock_->rate; }
  const std::string& name() const { return name_; }
  // Why the sound card is lost, while it is; the output goes on reopening it. Any thread.
  std::optional<std::string> output_lost() const;
  // Closes the output so that the device is free for a player started after this one (a sound
  // card taken for one program alone opens only once). The sound thread goes on but nothing is
  // heard and the clock stops; only dropping the player ends it. Owner thread; joins the output.
  void let_device_go();
  // The player still holds its output (always false for the host's kind). Any thread.
  bool holds_device() const;
  std::size_t ring_capacity() const { return ring_ ? ring_->capacity() : 0; }

 private:
  Player() = default;

  std::optional<HostRender> host_;
  std::shared_ptr<TakeChannel> takes_;
  std::shared_ptr<EventChannel> events_;
  std::shared_ptr<CommandChannel> commands_;
  std::uint64_t lead_ = 0;
  std::thread sound_thread_;
  mutable std::mutex output_lock_;  // output_ is let go on the owner's thread, read on any
  std::unique_ptr<Output> output_;
  std::shared_ptr<PlayClock> clock_;
  std::shared_ptr<Stats> stats_;
  std::shared_ptr<Keys> keys_;
  std::shared_ptr<KeyTake> key_take_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<BlockCall> call_;  // the output's call to the sound thread; poked at the end
  std::shared_ptr<TouchMap> touch_;
  std::shared_ptr<SampleRing> ring_;
  std::shared_ptr<tessaline_core::util::Disposal> disposal_;
  std::unique_ptr<TapThread> tap_;
  std::string name_;
  bool lead_raised_ = false;
  std::optional<std::uint64_t> period_;
  std::uint64_t base_lead_ = 0;
  bool pieces_ = false;
};

}  // namespace tessaline::player
