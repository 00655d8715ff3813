#pragma once
// A finished key take played back at the pace it was played: into the player, or to the MIDI
// output port when through has one, once or in a loop. Dropping the handle stops it; the thread
// then releases what the take left sounding.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline/player/channels.hpp"
#include "tessaline/player/midi_input.hpp"
#include "tessaline/player/shared.hpp"

namespace tessaline::player {

// A take to play: events at seconds from its start, in time order, and its length in seconds.
struct KeyTakeSong {
  std::vector<std::pair<double, tessaline_core::midi::EventKind>> events;
  double length = 0.0;
};

struct TakeLinks {
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<ThruPort> thru;
  std::shared_ptr<PlayClock> clock;
  std::shared_ptr<const KeyTakeSong> take;
  std::shared_ptr<std::atomic<std::uint8_t>> channel;  // read again for every event
  std::shared_ptr<std::atomic<bool>> loop;              // read at the end of each pass
  std::uint64_t lead = 0;
};

class Playing {
 public:
  ~Playing() {
    if (stop_) stop_->store(true);
  }
  Playing(Playing&&) = default;
  bool done() const { return done_->load(std::memory_order_acquire); }

 private:
  friend Playing play_take(TakeLinks links);
  Playing() = default;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
};

// Starts the playing thread (detached; it owns what it uses) and returns at once.
Playing play_take(TakeLinks links);

}  // namespace tessaline::player
