/*
 * Turns the renderer's events and mix into a stream of records, one take at a time. The state
 * lives in the shared stats: 0 is off, 1 armed, 2 recording. `command` arms and stops, a note-on
 * in `on_event` moves from armed to recording, and `on_block` decides when the take is over.
 * Within a block the events must come before the audio: a starting take copies the pre-roll, which
 * must hold only frames older than that block. Records or audio that find no room are counted as
 * dropped and the take goes on.
 */
#include "tessaline/player/recorder.hpp"

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"

namespace tessaline::player {

namespace midi = tessaline_core::midi;
using tessaline_core::util::sat_cast;

namespace {
// About -90 dB of full scale: 20 * log10(3.2e-5) is -89.9.
constexpr float kQuietSample = 3.2e-5f;
}

Recorder::Recorder(double rate, std::shared_ptr<Stats> stats, std::shared_ptr<TakeChannel> takes)
    : rate_(rate),
      second_(sat_cast<std::uint64_t>(rate)),
      stats_(std::move(stats)),
      takes_(std::move(takes)),
      preroll_(2 * second_, 0.0f) {}

void Recorder::send(const Rec& r) noexcept {
  if (!takes_->ring.push(r)) stats_->dropped.fetch_add(1, std::memory_order_relaxed);
}

bool Recorder::any_sounding() const noexcept {
  return std::any_of(sounding.begin(), sounding.end(), [](const auto& s) { return s.any(); });
}

void Recorder::clear() noexcept {
  for (auto& s : sounding) s.reset();
  for (auto& p : pedals) p = {};
}

// Arming works only from off, so a repeated record-on leaves a running take and its limit alone.
// Record-off while armed disarms at once; during a take the first one starts a four-second tail
// and a second one ends the take there, untrimmed.
void Recorder::command(const Record& r) noexcept {
  if (r.on) {
    if (state() != 0) return;
    // Audio kept from an earlier arming must not appear as the second before the next take.
    preroll_start_ = 0;
    preroll_size_ = 0;
    limited_ = r.limit.has_value();
    limit_ = limited_ ? sat_cast<std::uint64_t>(*r.limit * rate_) : 0;
    tail_ = false;
    set_state(1);
    return;
  }
  if (state() != 2) {
    set_state(0);
  } else if (tail_) {
    end(0);
  } else {
    tail_ = true;
    tail_left_ = sat_cast<std::uint64_t>(4.0 * rate_);
  }
}

// `trim` is the number of frames to cut off the take's end. The record is pushed before the state
// changes; the release store in set_state relies on that order.
void Recorder::end(std::uint64_t trim) noexcept {
  Rec r;
  r.kind = Rec::Kind::End;
  r.time = trim;
  send(r);
  tail_ = false;
  set_state(0);
}

void Recorder::start_take(std::uint64_t block_start) noexcept {
  const std::uint64_t kept = preroll_size_ / 2;
  // The pre-roll sent is a full second, with silence in front for what was not captured. Armed
  // 12000 frames ago at 48000 Hz, `kept` is 12000 and frames 0 to 35999 are zeros.
  const std::uint64_t zeros = second_ > kept ? second_ - kept : 0;
  Rec start;
  start.kind = Rec::Kind::Start;
  start.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(second_, UINT32_MAX));
  send(start);
  for (std::uint64_t f0 = 0; f0 < second_; f0 += TakeBlocks::kFrames) {
    const std::uint64_t n = std::min<std::uint64_t>(TakeBlocks::kFrames, second_ - f0);
    auto index = takes_->pool.take();
    if (!index) {
      stats_->dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    std::span<float> out = takes_->pool.samples(*index);
    for (std::uint64_t j = 0; j < n; ++j) {
      const std::uint64_t f = f0 + j;
      float l = 0.0f, r = 0.0f;
      if (f >= zeros) {
        const std::size_t at = (preroll_start_ + 2 * (f - zeros)) % preroll_.size();
        l = preroll_[at];
        r = preroll_[at + 1];
      }
      out[2 * j] = l;
      out[2 * j + 1] = r;
    }
    Rec piece;
    piece.kind = Rec::Kind::Preroll;
    piece.block = *index;
    piece.frames = static_cast<std::uint32_t>(n);
    send(piece);
  }
  preroll_start_ = 0;
  preroll_size_ = 0;
  // The take's frame 0 lies one second before this block. With block_start 0 at 48000 Hz the
  // origin is -48000, and an event at frame 100 gets time 48100.
  origin_ = static_cast<std::int64_t>(block_start) - static_cast<std::int64_t>(second_);
  length_ = second_;
  quiet_ = 0;
  tail_ = false;
  // Pedals pressed while no take was running were not sent, so their present values go in before
  // the first note.
  for (std::uint8_t c = 0; c < 16; ++c) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (pedals[c][k] == 0) continue;
      Rec e;
      e.kind = Rec::Kind::Event;
      e.channel = c;
      e.event = k == 0 ? midi::EventKind{midi::Sustain{pedals[c][k]}}
                : k == 1 ? midi::EventKind{midi::Sostenuto{pedals[c][k]}}
                         : midi::EventKind{midi::Soft{pedals[c][k]}};
      send(e);
    }
  }
  set_state(2);
}

void Recorder::on_event(std::uint64_t time, std::uint64_t block_start, std::uint8_t channel,
                        const midi::EventKind& kind) noexcept {
  const std::uint8_t c = channel & 0x0F;
  bool recorded = true;
  switch (midi::tag(kind)) {
    case midi::EventTag::NoteOn: {
      const auto& on = std::get<midi::NoteOn>(kind);
      if (on.velocity == 0) {  // a release
        // Test before reset: the release of a key that is not sounding stays out of the take.
        recorded = sounding[c].test(on.key & 0x7F);
        sounding[c].reset(on.key & 0x7F);
        break;
      }
      // start_take sets the state to 2, so this same note passes the check below and is recorded.
      if (state() == 1) start_take(block_start);
      sounding[c].set(on.key & 0x7F);
      break;
    }
    case midi::EventTag::NoteOff: {
      const auto key = std::get<midi::NoteOff>(kind).key & 0x7F;
      recorded = sounding[c].test(key);
      sounding[c].reset(key);
      break;
    }
    case midi::EventTag::Sustain: pedals[c][0] = std::get<midi::Sustain>(kind).value; break;
    case midi::EventTag::Sostenuto: pedals[c][1] = std::get<midi::Sostenuto>(kind).value; break;
    case midi::EventTag::Soft: pedals[c][2] = std::get<midi::Soft>(kind).value; break;
    case midi::EventTag::Level: recorded = false; break;
    default: break;
  }
  if (!recorded || state() != 2) return;
  since_note_ = 0;
  // A late event is heard from the start of the block, so it is recorded there too.
  const auto t = static_cast<std::int64_t>(std::max(time, block_start));
  Rec e;
  e.kind = Rec::Kind::Event;
  e.time = t > origin_ ? static_cast<std::uint64_t>(t - origin_) : 0;
  e.channel = channel;
  e.event = kind;
  send(e);
}

void Recorder::on_block(std::span<const float> left, std::span<const float> right, std::uint64_t) noexcept {
  const std::size_t n = left.size();
  const std::uint8_t s = state();
  if (s == 1) {
    // Keep the newest second: overwrite the oldest frames once full.
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t at = (preroll_start_ + preroll_size_) % preroll_.size();
      preroll_[at] = left[j];
      preroll_[at + 1] = right[j];
      if (preroll_size_ < preroll_.size()) {
        preroll_size_ += 2;
      } else {
        preroll_start_ = (preroll_start_ + 2) % preroll_.size();
      }
    }
    return;
  }
  if (s != 2) return;
  if (auto index = takes_->pool.take()) {
    std::span<float> out = takes_->pool.samples(*index);
    for (std::size_t j = 0; j < n; ++j) {
      out[2 * j] = left[j];
      out[2 * j + 1] = right[j];
    }
    Rec a;
    a.kind = Rec::Kind::Audio;
    a.block = *index;
    a.frames = static_cast<std::uint32_t>(n);
    send(a);
  } else {
    stats_->dropped.fetch_add(1, std::memory_order_relaxed);
  }
  // Counted even when the block's audio was lost, so the hour limit follows the frames played.
  length_ += n;
  stats_->take_frames.store(length_, std::memory_order_relaxed);
  const bool notes = any_sounding();
  bool quiet = !notes;
  // A block is quiet only if no note sounds and every sample is under the threshold; a NaN fails
  // the comparison and counts as sound.
  for (std::size_t j = 0; quiet && j < n; ++j) quiet = std::fabs(left[j]) <= kQuietSample && std::fabs(right[j]) <= kQuietSample;
  quiet_ = quiet ? quiet_ + n : 0;
  // Time since the last recorded event, pedal moves included; the limit below also waits until no
  // note sounds.
  since_note_ += n;
  if (tail_) tail_left_ = tail_left_ > n ? tail_left_ - n : 0;
  if (quiet_ >= sat_cast<std::uint64_t>(3.0 * rate_)) {
    // Half of the three quiet seconds stays as the ending: at 48000 Hz a quiet_ of 144128 trims
    // 72128 frames.
    const std::uint64_t keep = sat_cast<std::uint64_t>(1.5 * rate_);
    end(quiet_ > keep ? quiet_ - keep : 0);
  } else if ((tail_ && tail_left_ == 0) || (limited_ && !notes && since_note_ >= limit_) ||
             length_ >= sat_cast<std::uint64_t>(3600.0 * rate_)) {
    end(0);
  }
}

}  // namespace tessaline::player
