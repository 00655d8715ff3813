// The piano engine's block loop: events at their samples, segments between them, then the body
// path, the microphones or the direct mix, the equaliser, the room and the output gain.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tessaline-core/model/body_constants.hpp"
#include "tessaline-core/stream/synth/clock.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/insertion_sort.hpp"

namespace tessaline_core::stream::synth {

namespace {

// One step of the 300 Hz high-pass (transposed direct form II).
inline float high_pass(float x, const std::array<float, 5>& c, std::array<float, 2>& s) noexcept {
  // The coefficients are already divided by the leading feedback term: c[0] to c[2] weigh the
  // input, c[3] and c[4] the output. s[0] has to be written before s[1], because it takes in the
  // s[1] of the previous sample.
  const float y = c[0] * x + s[0];
  s[0] = c[1] * x - c[3] * y + s[1];
  s[1] = c[2] * x - c[4] * y;
  return y;
}

void zero(std::vector<float>& b, std::size_t n) noexcept { std::fill_n(b.begin(), n, 0.0f); }

void finite_or_zero(std::vector<float>& b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(b[i])) b[i] = 0.0f;
  }
}

}  // namespace

void SynthEngine::run(std::span<float> left, std::span<float> right, std::size_t n, bool piece) {
  if (n == 0) return;
  if (n > kBlock || left.size() < n || right.size() < n || (!piece && n != kBlock)) std::abort();
  util::FtzGuard ftz;
  const bool timing = measuring();
  // The segment, note-on, wait, note and start times are added to parts_ by the code that measures
  // them, so this block's share is the difference from this copy.
  const Parts before = parts_;
  const std::uint64_t t0 = timing ? now_ns() : 0;

  for (auto* b : {&dry_[0], &dry_[1], &ring_[0], &ring_[1], &body_send_, &knock_, &body_trim_}) zero(*b, n);

  start_pace_.add(n);
  // Stable by offset (a few events a block).
  std::swap(pending_, taken_);
  // After the swap this is the storage the previous block emptied. Clearing keeps its capacity, so
  // the two reserved queues trade places without allocating.
  pending_.clear();
  queued_ons_ = 0;
  // event() limits offsets to the full block, but a piece can be shorter: with n = 256, an event
  // at 700 moves to 255. Every offset is then below n, so the loop applies each event and no
  // segment runs past the outputs.
  for (Pending& e : taken_) e.offset = std::min(e.offset, n - 1);
  util::insertion_sort(std::span(taken_), [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
  admit_starts();
  if (ahead_) {
    ahead_->begin_block();
    start_owed_notes();
  }
  std::uint64_t segments = 0, note_ons = 0;
  std::size_t pos = 0, next = 0;
  // Events at 100, 100 and 400 in 1024 samples give the segments 0-100, 100-400 and 400-1024. Both
  // events at 100 are applied before the second segment renders, and an event at 0 creates no
  // empty segment.
  while (pos < n) {
    while (next < taken_.size() && taken_[next].offset <= pos) {
      const midi::EventKind& kind = taken_[next].kind;
      if (const auto* on = std::get_if<midi::NoteOn>(&kind); on && on->velocity != 0) ++note_ons;
      apply(pos, kind);
      ++next;
    }
    const std::size_t end = next < taken_.size() ? taken_[next].offset : n;
    if (end > pos) {
      render_segment(pos, end);
      ++segments;
    }
    pos = end;
  }
  taken_.clear();
  for (Voice& v : voices_) v.offset = 0;

  const std::uint64_t t1 = timing ? now_ns() : 0;
  guard_buffers(n);
  body_path(n, piece);
  const std::uint64_t t2 = timing ? now_ns() : 0;
  output_mix(left, right, n);
  const std::uint64_t t3 = timing ? now_ns() : 0;
  if (eq_) eq_->process(left.first(n), right.first(n));
  const std::uint64_t t4 = timing ? now_ns() : 0;
  if (room_) room_->run(left.first(n), right.first(n), piece);
  const std::uint64_t t5 = timing ? now_ns() : 0;
  // The gain comes after the room, so the room hears the ungained signal. take_room() sets
  // raw_out_ and hands the gain over with the room.
  if (!raw_out_) {
    for (std::size_t i = 0; i < n; ++i) {
      left[i] *= out_gain_;
      right[i] *= out_gain_;
    }
  }
  if (!timing) return;

  Parts& last = last_parts_;
  last = Parts{};
  const std::uint64_t seg = parts_.segment_ns - before.segment_ns;
  const std::uint64_t on_ns = parts_.note_on_ns - before.note_on_ns;
  const std::uint64_t loop = since(t0, t1);
  // The times are unsigned, so a sum of parts above the loop time would wrap round. A loop of 500
  // with 300 in segments and 150 in note-ons leaves 50; a loop of 400 with the same parts gives 0.
  last.other_ns = loop > seg + on_ns ? loop - seg - on_ns : 0;
  last.segment_ns = seg;
  last.body_ns = since(t1, t2);
  last.mix_ns = since(t2, t3);
  last.eq_ns = since(t3, t4);
  last.room_ns = since(t4, t5);
  last.note_on_ns = on_ns;
  last.wait_ns = parts_.wait_ns - before.wait_ns;
  last.note_ns = parts_.note_ns - before.note_ns;
  last.start_ns = parts_.start_ns - before.start_ns;
  last.voices = voices_.size();
  last.oscillators = oscillators();
  last.bank_rings = bank_ ? bank_->elements().size() : 0;
  last.blocks = 1;
  last.segments = segments;
  last.note_ons = note_ons;
  last.filled = 1;
  // Only times measured in this function are added here; adding the segment or note-on times as
  // well would count them twice. Voices, oscillators and bank rings keep their peak since the last
  // take_parts(), not a sum.
  parts_.other_ns += last.other_ns;
  parts_.body_ns += last.body_ns;
  parts_.mix_ns += last.mix_ns;
  parts_.eq_ns += last.eq_ns;
  parts_.room_ns += last.room_ns;
  parts_.voices = std::max(parts_.voices, last.voices);
  parts_.oscillators = std::max(parts_.oscillators, last.oscillators);
  parts_.bank_rings = std::max(parts_.bank_rings, last.bank_rings);
  parts_.blocks += 1;
  parts_.segments += segments;
  parts_.note_ons += note_ons;
  parts_.filled = 1;
}

// Key-downs beyond the pace are dropped whole, in time order, before the block splits at its
// events (a dropped one splits nothing, and its damper stays as it was): the notes a flood would
// start in a block cost many blocks' time, and what is left queued would stall the sound after
// the flood has ended.
void SynthEngine::admit_starts() noexcept {
  // Compacts in place; kept never passes i, so no unread event is overwritten. With one start
  // left, "on A, on B, up A, on C" becomes "on A, up A" and two refusals. A note-on of velocity 0
  // takes no start.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < taken_.size(); ++i) {
    const auto* on = std::get_if<midi::NoteOn>(&taken_[i].kind);
    if (on && on->velocity != 0) {
      if (!start_pace_.take()) {
        refuse();
        continue;
      }
    }
    if (kept != i) taken_[kept] = taken_[i];
    ++kept;
  }
  taken_.resize(kept);
}

// Runs before body_path(), whose recursive filters would keep a NaN in their state for all later
// blocks. The list matches the buffers run() clears.
void SynthEngine::guard_buffers(std::size_t n) noexcept {
  for (auto* b : {&dry_[0], &dry_[1], &ring_[0], &ring_[1], &body_send_, &knock_, &body_trim_}) finite_or_zero(*b, n);
}

void SynthEngine::body_path(std::size_t n, bool piece) {
  const float k = low_keep_;
  if (resonance_model_) {
    for (std::size_t i = 0; i < n; ++i) body_send_[i] += (ring_[0][i] + ring_[1][i]) * 0.5f;
  }
  // Splits the send so that send plus bypass is still x. With k = 0.25, the send keeps 0.75x +
  // 0.25y and the bypass 0.25(x - y), the part below the high-pass.
  if (k > 0.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      const float x = body_send_[i];
      const float y = high_pass(x, low_split_, low_split_state_);
      body_send_[i] = x + k * (y - x);
      low_bypass_[i] = k * (x - y);
    }
  }
  // The trim goes through the same split as the send, so it is subtracted in the same proportion.
  // It needs its own filter state because it is a second signal.
  if (level_even_) {
    for (std::size_t i = 0; i < n; ++i) {
      const float x = body_trim_[i];
      const float y = high_pass(x, low_split_, trim_split_state_);
      body_send_[i] -= x + k * (y - x);
    }
  }
  // The knock joins after the split, so the high-pass never thins it.
  for (std::size_t i = 0; i < n; ++i) body_send_[i] = model::body_constants::kDryShareF * body_send_[i] + knock_[i];
  const std::span<const float> send(body_send_.data(), piece ? n : kBlock);
  for (std::size_t side = 0; side < 2; ++side) {
    if (piece) {
      body_conv_[side].process_chunk(send, body_out_[side]);
    } else {
      body_conv_[side].process(send, body_out_[side]);
    }
  }
  // The held-back lows skip the convolvers and return equally to both sides.
  if (k > 0.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      body_out_[0][i] += 0.5f * low_bypass_[i];
      body_out_[1][i] += 0.5f * low_bypass_[i];
    }
  }
}

// Both branches use the same sources and scale the direct knock alike. The microphones take them
// as separate inputs; without microphones they are simply summed, the one knock signal going to
// both sides.
void SynthEngine::output_mix(std::span<float> left, std::span<float> right, std::size_t n) {
  if (mics_) {
    for (std::size_t i = 0; i < n; ++i) knock_mic_[i] = model::body_constants::kKnockDirectF * knock_[i];
    auto in = [n](const std::vector<float>& b) { return std::span<const float>(b.data(), n); };
    mics_->process({in(dry_[0]), in(dry_[1]), in(body_out_[0]), in(body_out_[1]), in(knock_mic_), in(ring_[0]),
                    in(ring_[1])},
                   std::span<float>(mic_out_[0].data(), n), std::span<float>(mic_out_[1].data(), n));
    std::copy_n(mic_out_[0].begin(), n, left.begin());
    std::copy_n(mic_out_[1].begin(), n, right.begin());
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = ring_[0][i] + body_out_[0][i] + dry_[0][i] + model::body_constants::kKnockDirectF * knock_[i];
    right[i] = ring_[1][i] + body_out_[1][i] + dry_[1][i] + model::body_constants::kKnockDirectF * knock_[i];
  }
}

}  // namespace tessaline_core::stream::synth
