#pragma once
// The note prefetcher: four worker threads make the key-downs of announced note-ons ahead of
// time (the note's model and its voice, `VoiceMaker::make`), exactly as a note-on would in line
// (same note seed), so that the note-on finds its record waiting. Jobs go out through a fixed
// ring with a semaphore the workers wait on; the records come back through a bounded ring that
// the engine's thread drains without waiting or locking, and spent records go back through a
// third ring for the workers to free.
//
// Owned by the engine's thread: `announce`, `forget`, `begin_block`, `claim`, `owe`, `take_owed`,
// `give_back` and `take_busy_ns` are called only there and never allocate, free or lock (the
// engine's thread may be the sound thread); a record dropped unclaimed goes back too. The workers
// start with the prefetcher, each first makes a note of its own to be thrown away (the model's
// tables are read at a note's first making, which would cost the first key-downs tens of
// milliseconds), hold the voice maker (and through it the model) themselves and are joined when
// it is dropped (each finishes at most the note it makes). Only engines built for live playing
// have one (`Prefetch::On`): nothing else announces notes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "tessaline-core/stream/synth/note_start.hpp"

namespace tessaline_core::stream::synth {

// `asked`: for a key-down already waiting (`Ahead::owe`), whose seq an announcement not played
// as announced may share.
struct AheadJob {
  std::uint8_t key = 0, velocity = 0;
  bool soft = false;
  std::uint64_t seq = 0, generation = 0;
  bool asked = false;
};

struct AheadResult {
  std::uint64_t seq = 0, generation = 0;
  NoteStart start;
  bool asked = false;
};

struct AheadShared;

// Whether a piano engine starts the prefetcher's workers when it is built.
enum class Prefetch : bool { Off, On };

class Ahead {
 public:
  static constexpr std::size_t kWorkers = 4;
  static constexpr std::size_t kAnnounced = 128;
  // The longest the key-downs of one block wait for their records, together.
  static constexpr std::uint64_t kWaitNs = 1'500'000;
  // Key-downs whose records had not come by then, waiting for them.
  static constexpr std::size_t kOwed = kAnnounced;
  // Jobs in flight: the announced ones, and as many again made stale by `forget`.
  static constexpr std::size_t kJobs = 2 * kAnnounced;
  // Spent records waiting to be freed: a key-down gives back one.
  static constexpr std::size_t kSpent = 2 * kAnnounced;

  // Starts the four workers (allocates: not on the sound thread). Workers that cannot start
  // leave their share to the others; with none, nothing is announced and notes are computed in
  // line. At its first job each worker runs the sound-thread start hook, then steps one below
  // the priority that gave, so that the render thread it serves goes first.
  Ahead(std::shared_ptr<const VoiceMaker> maker);
  // Joins the workers: not on the sound thread.
  ~Ahead();
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // Announces a note-on that is coming; `note_count` is the engine's count of applied note-ons.
  // Beyond 128 outstanding announcements the announcement is dropped.
  void announce(std::uint8_t key, std::uint8_t velocity, bool soft, std::uint64_t note_count);
  // Every announcement, job and record so far becomes stale.
  void forget() noexcept;
  // A new block: its key-downs share one wait of kWaitNs.
  void begin_block() noexcept { deadline_ = 0; }
  // At the note-on numbered `note_count`: its record when the front announcement matches and
  // the record arrives before the block's wait is over; counts a hit then.
  // The record is moved into `out` (true) or `out` is left alone (false).
  bool claim(std::uint8_t key, std::uint8_t velocity, bool soft, std::uint64_t note_count, NoteStart& out);
  // After a claim of the same note-on that failed: the note-on waits for its record, which a
  // worker makes (asked now unless it is making it already), and `take_owed` hands it over
  // when it has come. False when no worker can make it (none started, or too many waiting).
  struct Owed {
    std::uint8_t key = 0, velocity = 0;
    bool soft = false;
    std::uint64_t seq = 0;
    bool asked = false;  // its record comes of a job of its own, not of its announcement
  };
  bool owe(std::uint8_t key, std::uint8_t velocity, bool soft, std::uint64_t note_count) noexcept;
  // One waiting note-on whose record has come, oldest first: the note into `which`, the record
  // into `out` (empty).
  bool take_owed(Owed& which, NoteStart& out);
  std::size_t owed() const noexcept { return owed_count_; }
  // A spent record (what a key-down left of its record, a retired voice's storage) goes to the
  // workers to be freed; only when their ring is full is it freed here.
  void give_back(NoteStart&& spent) noexcept;
  // Files one record under its seq, unless it is stale.
  void keep(AheadResult&& result);
  // Files every record that has arrived.
  void collect();

  std::uint64_t hits() const noexcept { return hits_; }
  std::size_t announced() const noexcept { return count_; }
  std::size_t ready() const noexcept;
  // The workers' computing time since the last call (counted while measuring).
  std::uint64_t take_busy_ns() noexcept;

 private:
  struct Announcement {
    std::uint8_t key = 0, velocity = 0;
    bool soft = false;
    std::uint64_t seq = 0;
  };
  struct Ready {
    std::uint64_t seq = 0;
    bool full = false, asked = false;
    NoteStart start;
  };
  static constexpr std::size_t kReady = 2 * kAnnounced;

  bool take_ready(std::uint64_t seq, bool asked, NoteStart& out);
  bool is_owed(std::uint64_t seq) const noexcept;
  void drop(Ready& r) noexcept;
  void drop_ready_below(std::uint64_t seq);
  const Announcement& front() const noexcept { return queue_[first_]; }
  void pop_front() noexcept;

  std::shared_ptr<AheadShared> shared_;
  std::array<std::thread, kWorkers> workers_;
  std::size_t started_ = 0;
  std::array<Announcement, kAnnounced> queue_{};
  std::size_t first_ = 0, count_ = 0;
  std::array<Ready, kReady> ready_{};
  AheadResult arrived_;  // the slot results are drained through
  std::uint64_t hits_ = 0;
  std::uint64_t deadline_ = 0;    // of the block's wait; 0 until its first claim waits
  std::uint64_t missed_ = ~std::uint64_t{0};  // the last claimed note-on whose job is in flight
  std::array<Owed, kOwed> owed_{};
  std::size_t owed_count_ = 0;
};

}  // namespace tessaline_core::stream::synth
