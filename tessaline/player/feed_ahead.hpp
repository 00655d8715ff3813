#pragma once
// Events handed to the sound thread ahead of their time, stamped with their frame, so that the
// sound thread holds each before the block it falls in however late the feeding thread runs: the
// file feeder's and the song transport's. Within bounds: the sound thread's schedule and the
// prefetcher's announcements are finite, and what is handed over cannot be taken back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tessaline-core/midi/event.hpp"

namespace tessaline::player {

// How far ahead: events up to `seconds` past the play position plus the lead, with at most
// `notes` note-ons and `events` events handed over and not yet rendered (the prefetcher keeps 128
// announcements; the sound thread's schedule, shared with live input, 16,384 events).
struct FeedAhead {
  double seconds = 0.5;
  std::size_t notes = 100;
  std::size_t events = 4096;
};

// Which event of a timeline goes next and when. Time 0 of the events sits at a frame of the play
// clock that a seek may move. One feeding thread; allocates only when made.
class AheadFeed {
 public:
  // `events` in time order.
  AheadFeed(std::span<const tessaline_core::midi::Event> events, double rate, std::uint64_t lead, FeedAhead ahead);

  // Goes on from event `next`, time 0 at frame `zero` (before the clock's start after a seek);
  // nothing is counted as handed over.
  void restart(std::size_t next, std::int64_t zero) noexcept;
  std::size_t next() const noexcept { return next_; }
  bool finished() const noexcept { return next_ >= offsets_.size(); }
  // Event i's frame on the play clock (0 for one before the clock's start).
  std::uint64_t frame(std::size_t i) const noexcept;
  // Whether event next() may go now, at the clock's `position` with `rendered` frames rendered.
  bool may_go(std::uint64_t position, std::uint64_t rendered) noexcept;
  // next() went.
  void went() noexcept { ++next_; }
  // How long, at least, until may_go can change while the clock runs (`most` at most: the clock
  // can be stopped, and the feeder has more to look at).
  std::chrono::nanoseconds pause(std::uint64_t position, std::uint64_t rendered,
                                 std::chrono::nanoseconds most) const noexcept;

 private:
  bool room() const noexcept;

  std::vector<std::uint64_t> offsets_;    // frames after time 0
  std::vector<std::size_t> ons_before_;   // note-ons before each event; one more: the total
  std::int64_t zero_ = 0;
  std::uint64_t lead_, horizon_;
  double rate_;
  FeedAhead ahead_;
  std::size_t next_ = 0, unrendered_ = 0;  // unrendered_: the first handed over and not yet rendered
};

}  // namespace tessaline::player
