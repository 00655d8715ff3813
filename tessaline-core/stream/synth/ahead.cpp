#include "tessaline-core/stream/synth/ahead.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>

#include "tessaline-core/model/note_seed.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/synth/clock.hpp"
#include "tessaline-core/util/bounded_ring.hpp"

namespace tessaline_core::stream::synth {

struct AheadShared {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> busy_ns{0};
  std::atomic<bool> closed{false};
  // One release per job pushed, and one per worker at the end.
  std::counting_semaphore<> wake{0};
  std::mutex taking;  // the workers take turns at the job ring; the engine's thread never locks
  util::BoundedRing<AheadJob, Ahead::kJobs> jobs;
  std::mutex pushing;  // the workers take turns at the result ring
  util::BoundedRing<AheadResult, 512> results;
  std::mutex freeing;  // the workers take turns at the spent ring
  util::BoundedRing<NoteStart, Ahead::kSpent> spent;
};

namespace {

// One step below what the start hook left: a real-time thread one priority lower (never below
// the lowest), a normal one one nice step lower. Failures leave the thread as it is.
void step_below_caller_priority() noexcept {
  int policy = 0;
  sched_param p{};
  if (pthread_getschedparam(pthread_self(), &policy, &p) != 0) return;
  if (policy == SCHED_FIFO || policy == SCHED_RR) {
    if (p.sched_priority <= sched_get_priority_min(policy)) return;
    --p.sched_priority;
    (void)pthread_setschedparam(pthread_self(), policy, &p);
    return;
  }
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && nice < 19) (void)setpriority(PRIO_PROCESS, tid, nice + 1);
}

// Frees every spent record given back so far.
void free_spent(AheadShared& shared) {
  NoteStart spent;
  for (;;) {
    {
      std::lock_guard g(shared.freeing);
      if (!shared.spent.pop(spent)) return;
    }
    spent = NoteStart{};
  }
}

// Keys the workers' first notes are made at, one a worker, from the bass to the top: between
// them they read every table of the model a note reads.
constexpr std::array<std::uint8_t, Ahead::kWorkers> kWarmKeys = {28, 55, 84, 105};

void work(std::shared_ptr<AheadShared> shared, std::shared_ptr<const VoiceMaker> maker, std::uint8_t warm_key) {
  try {
    pthread_setname_np(pthread_self(), "note-ahead");
    // Thrown away: only the reading of the tables (and the worker's own first touch of its
    // code and storage) is wanted of it.
    if (!shared->closed.load()) (void)maker->make(warm_key, 64, false, 0);
    bool hooked = false;
    for (;;) {
      shared->wake.acquire();
      // Dropped: what is still queued is never wanted.
      if (shared->closed.load()) return;
      // At the first job rather than at the start: the live player builds its engine before it
      // installs the hook.
      if (!hooked) {
        hooked = true;
        run_sound_thread_start();
        step_below_caller_priority();
      }
      free_spent(*shared);
      AheadJob job;
      {
        std::lock_guard g(shared->taking);
        if (!shared->jobs.pop(job)) continue;
      }
      if (job.generation != shared->generation.load()) continue;
      const bool timing = measuring();
      const std::uint64_t t0 = timing ? now_ns() : 0;
      AheadResult r{job.seq, job.generation, maker->make(job.key, job.velocity, job.soft, job.seq), job.asked};
      if (timing) shared->busy_ns.fetch_add(since(t0, now_ns()));
      for (;;) {
        {
          std::lock_guard g(shared->pushing);
          if (shared->results.push(r)) break;
        }
        // Full: the engine's thread drains at its next note-on, or the prefetcher is gone.
        if (shared->closed.load()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  } catch (...) {
    // A worker that fails leaves the jobs to the others.
  }
}

}  // namespace

Ahead::Ahead(std::shared_ptr<const VoiceMaker> maker) : shared_(std::make_shared<AheadShared>()) {
  for (std::thread& t : workers_) {
    try {
      t = std::thread(work, shared_, maker, kWarmKeys[started_]);
      ++started_;
    } catch (const std::system_error&) {
      break;
    }
  }
}

Ahead::~Ahead() {
  shared_->closed.store(true);
  shared_->wake.release(static_cast<std::ptrdiff_t>(started_));
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void Ahead::announce(std::uint8_t key, std::uint8_t velocity, bool soft, std::uint64_t note_count) {
  std::uint64_t seq = note_count;
  if (count_ > 0) seq = std::max(seq, queue_[(first_ + count_ - 1) % kAnnounced].seq + 1);
  if (count_ >= kAnnounced || started_ == 0) return;
  AheadJob job{key, velocity, soft, seq, shared_->generation.load()};
  if (!shared_->jobs.push(job)) return;
  shared_->wake.release();
  queue_[(first_ + count_) % kAnnounced] = {key, velocity, soft, seq};
  ++count_;
}

void Ahead::forget() noexcept {
  shared_->generation.fetch_add(1);
  first_ = 0;
  count_ = 0;
  // Their records will never come: the note-ons waiting for them are let go.
  owed_count_ = 0;
  missed_ = ~std::uint64_t{0};
  for (Ready& r : ready_) {
    if (r.full) drop(r);
  }
}

void Ahead::give_back(NoteStart&& spent) noexcept {
  // The engine's thread is the ring's only producer.
  if (started_ > 0 && shared_->spent.push(spent)) {
    shared_->wake.release();
    return;
  }
  spent = NoteStart{};
}

void Ahead::drop(Ready& r) noexcept {
  r.full = false;
  give_back(std::move(r.start));
}

void Ahead::pop_front() noexcept {
  first_ = (first_ + 1) % kAnnounced;
  --count_;
}

std::size_t Ahead::ready() const noexcept {
  std::size_t n = 0;
  for (const Ready& r : ready_) n += r.full ? 1 : 0;
  return n;
}

void Ahead::keep(AheadResult&& result) {
  if (result.generation != shared_->generation.load()) {
    give_back(std::move(result.start));
    return;
  }
  Ready* free_slot = nullptr;
  Ready* lowest = nullptr;
  for (Ready& r : ready_) {
    if (r.full && r.seq == result.seq && r.asked == result.asked) {
      give_back(std::move(r.start));
      r.start = std::move(result.start);
      return;
    }
    if (!r.full && free_slot == nullptr) free_slot = &r;
    if (r.full && (lowest == nullptr || r.seq < lowest->seq)) lowest = &r;
  }
  // Full (announcements never played): the oldest record makes room.
  Ready& slot = free_slot != nullptr ? *free_slot : *lowest;
  if (slot.full) drop(slot);
  slot.seq = result.seq;
  slot.full = true;
  slot.asked = result.asked;
  slot.start = std::move(result.start);
}

void Ahead::collect() {
  while (shared_->results.pop(arrived_)) keep(std::move(arrived_));
}

bool Ahead::take_ready(std::uint64_t seq, bool asked, NoteStart& out) {
  for (Ready& r : ready_) {
    if (r.full && r.seq == seq && r.asked == asked) {
      // `out` is empty (a fresh record): nothing is freed by the move.
      out = std::move(r.start);
      r.full = false;
      return true;
    }
  }
  return false;
}

bool Ahead::is_owed(std::uint64_t seq) const noexcept {
  for (std::size_t i = 0; i < owed_count_; ++i)
    if (owed_[i].seq == seq) return true;
  return false;
}

void Ahead::drop_ready_below(std::uint64_t seq) {
  for (Ready& r : ready_) {
    if (r.full && r.seq < seq && !is_owed(r.seq)) drop(r);
  }
}

bool Ahead::owe(std::uint8_t key, std::uint8_t velocity, bool soft, std::uint64_t note_count) noexcept {
  if (started_ == 0 || owed_count_ >= kOwed) return false;
  const bool asked = missed_ != note_count;
  if (asked) {
    // Not announced (or not as played): asked for now, under the generation of today.
    AheadJob job{key, velocity, soft, note_count, shared_->generation.load(), true};
    if (!shared_->jobs.push(job)) return false;
    shared_->wake.release();
  }
  missed_ = ~std::uint64_t{0};
  owed_[owed_count_++] = {key, velocity, soft, note_count, asked};
  return true;
}

bool Ahead::take_owed(Owed& which, NoteStart& out) {
  if (owed_count_ == 0) return false;
  collect();
  for (std::size_t i = 0; i < owed_count_; ++i) {
    if (!take_ready(owed_[i].seq, owed_[i].asked, out)) continue;
    which = owed_[i];
    std::copy(owed_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
              owed_.begin() + static_cast<std::ptrdiff_t>(owed_count_), owed_.begin() + static_cast<std::ptrdiff_t>(i));
    --owed_count_;
    return true;
  }
  return false;
}

bool Ahead::claim(std::uint8_t key, std::uint8_t velocity, bool soft, std::uint64_t note_count, NoteStart& out) {
  while (count_ > 0 && front().seq < note_count) pop_front();
  bool found = false;
  if (count_ > 0) {
    const Announcement& a = front();
    if (a.key == key && a.velocity == velocity && a.soft == soft && a.seq == note_count) {
      pop_front();
      missed_ = note_count;
      if (deadline_ == 0) deadline_ = now_ns() + kWaitNs;
      for (;;) {
        collect();
        if ((found = take_ready(note_count, false, out))) break;
        if (now_ns() >= deadline_) break;
        // The ring cannot wake us: look again until the deadline.
        std::this_thread::yield();
      }
    }
  }
  drop_ready_below(note_count);
  if (found) {
    ++hits_;
    missed_ = ~std::uint64_t{0};
  }
  return found;
}

std::uint64_t Ahead::take_busy_ns() noexcept { return shared_->busy_ns.exchange(0); }

}  // namespace tessaline_core::stream::synth
