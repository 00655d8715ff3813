// The wind engine's block loop: events at their offsets, articulation of note-ons, drones, the
// output low-pass and the output chain.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <variant>

#include "tessaline-core/stream/winds/control_rate.hpp"
#include "tessaline-core/stream/winds/instrument_ids.hpp"
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/winds_engine.hpp"
#include "tessaline-core/stream/winds/winds_random.hpp"
#include "tessaline-core/util/ftz_guard.hpp"
#include "tessaline-core/util/insertion_sort.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/overload.hpp"

namespace tessaline_core::stream::winds {

using util::clamp;

namespace {

// Renders wind audio block by block: run() cuts the block at the event offsets, renders up to each
// event, applies it and goes on from there. A note-on first settles its chord, slur and repeat
// state in a fixed order, then revives, glides or starts a note. Keys live in notes_ and their
// sound in voices_, tied by note id, so a release marks voices and leaves dropping them to the
// block's end. Times are sample counts taken from clock_ and now_, with 0 kept for "never". onset_
// holds the articulation worked out for a note-on and must be set before spawn() is called.
struct Member {
  std::size_t inst;
  std::uint8_t lo, hi;
};

// One row per ensemble, each member an instrument index with the lowest and highest key it is
// meant for. Ranges overlap on purpose of the cost in part_for, which settles who takes a shared
// key. Shorter rows are filled up with zeros, which are not real members.
constexpr Member kEnsembles[8][5] = {
    {{0, 64, 108}, {2, 52, 79}, {1, 21, 63}},
    {{3, 62, 108}, {2, 50, 73}, {4, 21, 57}},
    {{0, 65, 108}, {6, 53, 72}, {1, 40, 60}, {7, 21, 47}},
    {{9, 72, 108}, {16, 62, 80}, {13, 50, 70}, {18, 21, 55}},
    {{0, 67, 108}, {3, 60, 79}, {2, 53, 72}, {1, 40, 62}, {4, 21, 52}},
    {{0, 62, 108}, {2, 50, 74}, {4, 21, 55}},
    {{0, 60, 108}, {1, 21, 66}},
    {{13, 70, 108}, {0, 58, 82}, {1, 40, 62}, {7, 21, 45}},
};
// Count of real members in each row above; it must change together with the row, or part_for would
// skip a member or read the zero filling as instrument 0.
constexpr std::size_t kMembers[8] = {3, 3, 4, 4, 5, 3, 2, 4};

// Sample 0 is a valid time, but 0 means "never" in the stored times, so an event at the very start
// is recorded as 1.
constexpr std::uint64_t stamp(std::uint64_t t) noexcept { return t == 0 ? 1 : t; }

// A sample that is not a number, or becomes one with the gain, leaves as 0.
float gain_and_clamp(float x, float g, float lim) noexcept {
  const float y = x * g;
  // Infinity becomes 0 too, not the limit, and the test must come first because std::clamp would
  // hand a NaN through.
  return std::isfinite(y) ? std::clamp(y, -lim, lim) : 0.0f;
}

using tessaline_core::util::Overload;

}  // namespace

// Picks the instrument for a key and the key it will play. An ensemble number from 1 to 8 chooses
// among that row's members; any other number keeps the given instrument, capped to the last valid
// index.
std::pair<std::size_t, std::uint8_t> WindsEngine::part_for(std::size_t instrument, std::size_t ensemble,
                                                            std::uint8_t key) {
  std::size_t chosen = std::min(instrument, kInstCount - 1);
  const int k0 = key;
  if (ensemble >= 1 && ensemble <= 8) {
    std::int32_t best = 0;
    for (std::size_t m = 0; m < kMembers[ensemble - 1]; ++m) {
      const Member& mem = kEnsembles[ensemble - 1][m];
      const Inst& in = inst(mem.inst);
      // Semitones by which the key lies outside the member's range, 0 inside it.
      const int out = k0 < mem.lo ? mem.lo - k0 : (k0 > mem.hi ? k0 - mem.hi : 0);
      const int lo = std::max<int>(mem.lo, in.low);
      const int hi = std::min<int>(mem.hi, in.high);
      const double centre = (lo + hi) / 2.0;
      // A semitone outside costs 100, so range normally outweighs the distance to the centre. Key
      // 60 in ensemble 1, if the instruments cover their table ranges: member 0 is 4 below its
      // range and costs over 400, instrument 2 costs about 5 (centre 65.5), instrument 1 costs 18
      // (centre 42), so instrument 2 plays. On a tie the earlier member stays.
      const auto cost = util::sat_cast<std::int32_t>(100.0 * out + std::abs(k0 - centre));
      if (m == 0 || cost < best) {
        best = cost;
        chosen = mem.inst;
      }
    }
  }
  const Inst& in = inst(chosen);
  int k = k0;
  // Up to 5 semitones beyond the range the key is played as it is; further out it moves by whole
  // octaves, so the note name is kept.
  if (k + 5 < in.low || k > in.high + 5) {
    while (k < in.low && k + 12 <= 108) k += 12;
    const int limit = std::max<int>(in.high, 32);
    // Rounds the excess up to whole octaves. With limit 79, key 100 is 21 over, (21 + 11) / 12 =
    // 2, and the key becomes 76.
    if (k > limit) k -= 12 * ((k - limit + 11) / 12);
  }
  return {chosen, static_cast<std::uint8_t>(std::clamp(k, 0, 127))};
}

std::vector<std::pair<std::size_t, std::uint8_t>> WindsEngine::parts_for(std::size_t instrument,
                                                                          std::size_t ensemble, std::uint8_t key) {
  return {part_for(instrument, ensemble, key)};
}

void WindsEngine::run(std::span<float> left, std::span<float> right, std::size_t n, bool piece) {
  // An empty call renders nothing and leaves the queued events for the next one.
  if (n == 0) return;
  // The block buffers hold kBlock samples, so a longer request or a span shorter than n is a
  // caller's error and ends the program.
  if (n > kBlock || left.size() < n || right.size() < n) std::abort();
  util::FtzGuard ftz;

  // An exact comparison with zero works here because the state is set to exact zeros further down
  // once its tail has died away.
  const bool lp_quiet = std::all_of(lp_state_.begin(), lp_state_.end(), [](float s) { return s == 0.0f; });
  // Idle path: with no voice, event or filter tail there is nothing to render, but the controller
  // smoothing and the clock must still move on as they would in a sounding block.
  if (voices_.empty() && events_.empty() && lp_quiet) {
    // Control blocks covered by n, rounded up. Raising the per-block factor to that power does
    // their smoothing steps at once: three control blocks leave f * f * f of the distance to the
    // target.
    const float blocks = static_cast<float>((n + kControlBlock - 1) / kControlBlock);
    const float fe = std::pow(f_25ms_, blocks), fb = std::pow(f_5ms_, blocks), fv = std::pow(f_40ms_, blocks);
    for (std::size_t c = 0; c < kChannels; ++c) {
      expression_now_[c] = expression_[c] + fe * (expression_now_[c] - expression_[c]);
      bend_now_[c] = bend_[c] + fb * (bend_now_[c] - bend_[c]);
      vib_depth_now_[c] = vib_depth_[c] + fv * (vib_depth_now_[c] - vib_depth_[c]);
    }
    clock_ += n;
    std::fill_n(left.begin(), n, 0.0f);
    std::fill_n(right.begin(), n, 0.0f);
    bool chain = false;
    // The equaliser runs on silence as well, so what it still holds from earlier blocks can come
    // out.
    if (eq_) {
      eq_->process(left.first(n), right.first(n));
      chain = true;
    }
    if (room_ && room_->busy()) {
      room_->run(left.first(n), right.first(n), piece);
      chain = true;
    }
    // Without equaliser or room the buffers are already the zeros written above.
    if (!chain) return;
    const float g = room_out_ ? 1.0f : gain_;
    // With room_out_ the gain is not applied here, so the limit is divided by it: at gain 0.5 the
    // limit is 4, and 4 * 0.5 is again 2. The floor of 1e-9 keeps a zero gain from dividing by
    // zero.
    const float lim = room_out_ ? 2.0f / std::fmax(gain_, 1e-9f) : 2.0f;
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = gain_and_clamp(left[i], g, lim);
      right[i] = gain_and_clamp(right[i], g, lim);
    }
    return;
  }

  // With a single line just side 0 is cleared, rendered and filtered, and output() reads it for
  // both channels.
  const bool single = single_line();
  std::fill_n(mix_[0].begin(), n, 0.0f);
  std::fill_n(lp_in_[0].begin(), n, 0.0f);
  if (!single) {
    std::fill_n(mix_[1].begin(), n, 0.0f);
    std::fill_n(lp_in_[1].begin(), n, 0.0f);
  }
  // Reset before rendering, so that afterwards it tells whether this block fed the low-pass.
  lp_used_ = false;

  sort_events();
  std::size_t pos = 0;
  for (const QueuedEvent& ev : sorted_) {
    // An event offset past the block is applied at its last sample. The sound up to t is rendered
    // before the event, so the event takes effect from t on; events at the same offset give an
    // empty stretch between them.
    const std::size_t t = std::min(ev.offset, n - 1);
    render(pos, t);
    pos = t;
    now_ = clock_ + t;
    apply_event(ev);
  }
  sorted_.clear();

  // Runs after the events, so a bagpipe note started in this block already brings in its drones
  // for the last stretch. clock_ still holds the block's start here.
  drones();
  render(pos, n);
  clock_ += n;

  // The filter also runs without new input while its memories are not zero, so that its tail rings
  // out.
  if (lp_used_ || !lp_quiet) {
    apply_lp16k(0, n);
    if (!single) apply_lp16k(1, n);
  }
  // Once nothing feeds the filter and its output memories are below 1e-12, they become exact
  // zeros, which lets run() take the idle path again. A NaN loses the comparisons in std::max and
  // so cannot keep the state alive.
  if (!lp_used_ && voices_.empty()) {
    float m = 0.0f;
    for (std::size_t s = 0; s < 2; ++s) m = std::max({m, std::abs(lp_state_[4 * s + 2]), std::abs(lp_state_[4 * s + 3])});
    if (!(m >= 1e-12f)) lp_state_.fill(0.0f);
  }

  // The negated comparison drops a releasing voice whose envelope is NaN too. This has to come
  // before the notes are forgotten, since a note stays as long as a voice carries its id.
  std::erase_if(voices_, [](const Voice& v) { return v.releasing && !(v.env >= 1e-6f); });
  forget_silent_notes(false);

  output(left, right, n, piece);
}

void WindsEngine::sort_events() {
  // Stable by offset. Usually a few events, already in order; a flood (thousands in one block)
  // is counted into place by offset, so the cost stays linear in the number of events.
  std::swap(events_, sorted_);
  events_.clear();
  bool ordered = true;
  // Stops at the first pair out of order; equal offsets count as ordered, so events at one offset
  // keep their arrival order.
  for (std::size_t i = 1; i < sorted_.size() && ordered; ++i) ordered = sorted_[i - 1].offset <= sorted_[i].offset;
  if (ordered) return;
  if (sorted_.size() <= 32) {
    util::insertion_sort(std::span(sorted_), [](const QueuedEvent& a, const QueuedEvent& b) { return a.offset < b.offset; });
    return;
  }
  // Counting sort: each offset is counted one slot up, so the running sum gives the first free
  // place per offset. Offsets 5, 3, 5 give start[3] = 0 and start[5] = 1, and the events go to
  // places 1, 0 and 2. Offsets must lie below kBlock, as offset + 1 is an index into this array.
  std::array<std::uint32_t, kBlock + 1> start{};
  for (const QueuedEvent& ev : sorted_) ++start[ev.offset + 1];
  for (std::size_t i = 1; i <= kBlock; ++i) start[i] += start[i - 1];
  // events_ serves as the second buffer; the copies of the first event just give it its size and
  // are overwritten in the next loop.
  events_.resize(sorted_.size(), sorted_.front());
  for (const QueuedEvent& ev : sorted_) events_[start[ev.offset]++] = ev;
  std::swap(events_, sorted_);
  events_.clear();
}

// Collects the note ids of the voices, releasing ones and drones included, sorted for the binary
// search in forget_silent_notes. A note with several voices appears several times, which does not
// disturb the search.
std::size_t WindsEngine::sounding_ids(std::array<std::uint64_t, kMaxVoices>& ids) const noexcept {
  std::size_t n = 0;
  for (const Voice& v : voices_) {
    if (n < ids.size()) ids[n++] = v.note_id;
  }
  std::sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

// Removes entries that are neither down, pedalled nor sounding. With keep_revivable, used before a
// note-on, those that revive_note could still take are spared; at the block's end they are not.
void WindsEngine::forget_silent_notes(bool keep_revivable) {
  std::array<std::uint64_t, kMaxVoices> ids;
  const std::size_t n = sounding_ids(ids);
  const auto first = ids.begin(), last = ids.begin() + static_cast<std::ptrdiff_t>(n);
  // A released note stays revivable for 25 ms (a re-press continues it, even without voices);
  // of several on one key only the first in the list can be, so one per key is kept.
  const auto window = util::sat_cast<std::uint64_t>(0.025 * sample_rate_);
  std::array<std::uint64_t, kChannels * 2> kept{};  // per channel, 128 bits of keys
  std::erase_if(notes_, [&](const NoteEntry& e) {
    if (e.down || e.pedalled || std::binary_search(first, last, e.id)) return false;
    // now_ > off_at is tested before subtracting because the times are unsigned: a release at
    // sample 0 is stored as 1, and 0 - 1 would wrap to a huge age.
    if (!keep_revivable || e.off_at == 0 || (now_ > e.off_at && now_ - e.off_at > window)) return true;
    // Key 100 on channel 2 uses word 2 * 2 + 1 = 5 and bit 100 - 64 = 36.
    std::uint64_t& bits = kept[2 * (e.channel & 15) + (e.key >> 6 & 1)];
    const std::uint64_t bit = std::uint64_t{1} << (e.key & 63);
    if (bits & bit) return true;
    bits |= bit;
    return false;
  });
}

// Null if no entry has the id. The pointer holds just until notes_ next grows or shrinks.
NoteEntry* WindsEngine::entry_by_id(std::uint64_t id) noexcept {
  // Entries are appended with rising ids and removed in order, so the list stays sorted by id.
  auto it = std::lower_bound(notes_.begin(), notes_.end(), id, [](const NoteEntry& e, std::uint64_t x) { return e.id < x; });
  return it != notes_.end() && it->id == id ? &*it : nullptr;
}

// Takes the mix through equaliser and room, if present, then applies gain and limit last, so what
// those stages add is limited as well.
void WindsEngine::output(std::span<float> left, std::span<float> right, std::size_t n, bool piece) {
  const float* ml = mix_[0].data();
  const float* mr = single_line() ? mix_[0].data() : mix_[1].data();
  const float g = room_out_ ? 1.0f : gain_;
  const float lim = room_out_ ? 2.0f / std::fmax(gain_, 1e-9f) : 2.0f;
  auto gain_clamp = [&](float x) { return gain_and_clamp(x, g, lim); };
  if (!eq_ && !room_) {
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = gain_clamp(ml[i]);
      right[i] = gain_clamp(mr[i]);
    }
    return;
  }
  std::copy_n(ml, n, left.begin());
  std::copy_n(mr, n, right.begin());
  if (eq_) eq_->process(left.first(n), right.first(n));
  if (room_) room_->run(left.first(n), right.first(n), piece);
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = gain_clamp(left[i]);
    right[i] = gain_clamp(right[i]);
  }
}

// Second-order low-pass over lp_in_, added to what is already in the mix. The four memories per
// side are the last two inputs, then the last two outputs, newest first; the wide form uses the
// same layout, and carrying them over keeps block borders free of a jump.
void WindsEngine::apply_lp16k(std::size_t side, std::size_t n) {
  if (wide_) {
    apply_lp16k_avx2(side, n);
    return;
  }
  float* s = &lp_state_[4 * side];
  float x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
  const float* in = lp_in_[side].data();
  float* out = mix_[side].data();
  for (std::size_t i = 0; i < n; ++i) {
    const float x = in[i];
    const float y = lp_b0_ * x + lp_b1_ * x1 + lp_b0_ * x2 - lp_a1_ * y1 - lp_a2_ * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    out[i] += y;
  }
  s[0] = x1;
  s[1] = x2;
  s[2] = y1;
  s[3] = y2;
}

void WindsEngine::apply_event(const QueuedEvent& ev) {
  // Keeps the channel within 0 to 15, as it indexes the per-channel arrays below.
  const std::uint8_t c = ev.channel & 15;
  std::visit(Overload{
                 [&](const midi::NoteOn& e) {
                   // By MIDI convention a note-on with velocity 0 is a note-off.
                   if (e.velocity == 0) {
                     note_off(c, e.key);
                   } else {
                     note_on(c, e.key, e.velocity);
                   }
                 },
                 [&](const midi::NoteOff& e) { note_off(c, e.key); },
                 [&](const midi::Sustain& e) {
                   // Values from 64 up mean pedal down. Lifting it releases the notes whose keys
                   // went up meanwhile; keys still down are not pedalled and sound on. release()
                   // removes no entry, so the indices stay good during the loop.
                   sustain_[c] = e.value > 63;
                   if (!sustain_[c]) {
                     for (std::size_t i = 0; i < notes_.size(); ++i) {
                       if (notes_[i].channel == c && notes_[i].pedalled) release(i);
                     }
                   }
                 },
                 [&](const midi::Controller& e) {
                   const float v = static_cast<float>(e.value);
                   switch (e.number) {
                     case 1:
                     case 2: {
                       const float cc = v / 127.0f;
                       // The time moves just when the value differs, so a repeated identical
                       // message does not count as a breath change.
                       if (!breath_cc_[c] || *breath_cc_[c] != cc) breath_at_[c] = now_;
                       breath_cc_[c] = cc;
                       for (Voice& vo : voices_) {
                         // Drones and the bagpipe family keep their level whatever the breath
                         // controller does. For other voices the offset taken from the velocity
                         // stays on top of the controller value.
                         if (vo.channel != c || vo.note_id >= kDroneIdBase || bagpipe_family(vo.inst)) continue;
                         vo.level = clamp(cc + vo.breath_offset, 0.0f, 1.0f);
                       }
                       break;
                     }
                     // Squared, so half travel is well below half level: 64 gives about 0.25.
                     case 11: expression_[c] = (v / 127.0f) * (v / 127.0f); break;
                     // One octave of rate in each direction around 64: 0 gives 0.5, 64 gives 1 and
                     // 127 about 1.98.
                     case 76: vib_rate_[c] = std::exp2((v - 64.0f) / 64.0f); break;
                     case 77: vib_depth_[c] = v / 64.0f; break;
                     // Controller reset also forgets the last key, so the next note cannot slur
                     // from one played before it.
                     case 121:
                       breath_cc_[c].reset();
                       breath_at_[c] = 0;
                       expression_[c] = 1.0f;
                       bend_[c] = 0.0f;
                       vib_depth_[c] = 1.0f;
                       vib_rate_[c] = 1.0f;
                       slur_key_[c].reset();
                       slur_run_[c] = 0;
                       break;
                     default: break;
                   }
                 },
                 [&](const midi::PitchBend& e) { bend_[c] = 2.0f * static_cast<float>(e.value) * 0.00012207031f; },
                 [](const auto&) {},
             },
             ev.kind);
}

// Lifts a key. With the pedal down the note is just marked and goes on sounding, and neither its
// release time nor the channel's is recorded; those come with a real release and are what revival,
// legato and quick repeats measure from.
void WindsEngine::note_off(std::uint8_t c, std::uint8_t key) {
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    NoteEntry& e = notes_[i];
    if (e.channel != c || e.key != key || !e.down) continue;
    e.down = false;
    if (!sustain_[c]) {
      e.off_at = stamp(now_);
      release(i);
      last_off_[c] = stamp(now_);
      // Remembered by id, so that released_target finds this very note even if the key is used
      // again.
      released_[c] = e.id;
    } else {
      e.pedalled = true;
    }
  }
}

// Puts a note's voices into release. The entry itself stays, so a later note-on can still revive
// it or glide from it.
void WindsEngine::release(std::size_t index) {
  NoteEntry& e = notes_[index];
  e.pedalled = false;
  const float sr = static_cast<float>(sample_rate_);
  for (Voice& v : voices_) {
    if (v.note_id != e.id) continue;
    v.releasing = true;
    v.env_coef = per_block_factor(inst(v.inst).release_s * release_, sr);
    // A negative fall_t means no fall is running. A note begun as a quick repeat falls from its
    // present envelope over 0.11 s; one already falling is not started afresh.
    if (e.quick_repeat && v.fall_t < 0.0f) {
      v.fall_t = 0.0f;
      v.fall_start = v.env;
      v.fall_len = 0.11f;
    }
  }
}

// A note-on within 30 ms of the channel's last one joins a chord, whose notes share
// softened tonguing; a single line slurs from the chord's first voice. True for a chord.
bool WindsEngine::chord_onset(std::uint8_t c, std::uint64_t w30) {
  const bool single = single_line();
  // Measured from the note before, so notes 20 ms apart keep one chord going past 30 ms in total.
  // note_on must store its own time after this call, or the gap would always be 0.
  const bool in_chord = last_on_[c] != 0 && samples_since(last_on_[c]) <= w30;
  onset_.tongue = 1.0f;
  onset_.slur_from.reset();
  if (!in_chord) return false;
  // The chord's first note began as a single one and is marked now that a second has come.
  for (NoteEntry& e : notes_) {
    if (e.channel == c && samples_since(e.on_at) <= w30) e.in_chord = true;
  }
  // Voice by voice, each finding its entry by id, so the cost is bounded by the voice pool
  // however many notes start together. The slur carries the start of the first sounding
  // voice in entry order (entries are in id order).
  std::optional<std::pair<float, float>> first;
  std::uint64_t first_id = 0;
  for (Voice& v : voices_) {
    if (v.channel != c || v.note_id >= kDroneIdBase) continue;
    const NoteEntry* e = entry_by_id(v.note_id);
    if (e == nullptr || samples_since(e->on_at) > w30) continue;
    const float cap = single ? 0.0f : 0.5f;
    // std::min can just soften: a voice already below the cap keeps its value.
    v.tongue = std::min(v.tongue, cap);
    v.tongue_floor = std::min(v.tongue_floor, single ? 0.25f : 0.5f);
    v.leap = {};
    // The attack goes back to the one its velocity asks for, between soft at 0 and loud at 1;
    // velocity 0.5 lies halfway. Quick voices, such as those that have glided, keep theirs, and a
    // releasing voice must not get an attack coefficient.
    if (!v.quick && !v.releasing) {
      const Inst& in = inst(v.inst);
      const float t = clamp(v.velocity, 0.0f, 1.0f);
      v.attack_s = attack_ * (in.attack_soft_s + (in.attack_loud_s - in.attack_soft_s) * t);
      v.env_coef = attack_coef(v.attack_s, static_cast<float>(sample_rate_));
    }
    if (!v.releasing && (!first || v.note_id < first_id)) {
      first = std::pair{v.intonation, v.onset_cents};
      first_id = v.note_id;
    }
  }
  // On a single line the new note enters untongued with the pitch offsets of the chord's first
  // voice; otherwise its tonguing is halved.
  if (single) {
    onset_.tongue = 0.0f;
    onset_.slur_from = first;
  } else {
    onset_.tongue = 0.5f;
  }
  return true;
}

// Whether key k slurs from the channel's last key, and if so the level and tone
// colour accents of its leap; a quick slur also softens the tonguing.
std::array<float, 2> WindsEngine::slur_leap(std::uint8_t c, std::uint8_t k, bool in_chord) {
  const double sr = sample_rate_;
  // Timing.
  const double since_on = last_on_[c] != 0 ? static_cast<double>(samples_since(last_on_[c])) / sr : 9.9;
  const bool long_gap = last_off_[c] == 0 || static_cast<double>(samples_since(last_off_[c])) / sr > 0.4;

  // Slur.
  std::array<float, 2> leap{};
  // Set afresh for each note-on; a quick slur lowers it at the end.
  onset_.tongue_level = 1.0f;
  std::size_t held = 0;
  const NoteEntry* held_one = nullptr;
  bool held_in_chord = false;
  // Counts keys before lift_same_key has run, so a repeated key still counts as held.
  for (const NoteEntry& e : notes_) {
    if (e.channel != c || !e.down) continue;
    ++held;
    held_one = &e;
    held_in_chord = held_in_chord || e.in_chord;
  }
  bool slurred = false;
  if (!in_chord && !held_in_chord && slur_key_[c]) {
    // Two ways to slur: no key is held and the last release is at most 0.4 s old, or exactly one
    // key is held and it is the channel's last one. held_one is set whenever held is 1.
    slurred = (held == 0 && !long_gap) || (held == 1 && *slur_key_[c] == held_one->key);
  }
  if (!slurred) {
    slur_run_[c] = 0;
    return leap;
  }
  // Length of the present run of slurs; it stops at 65535 instead of wrapping to 0.
  if (slur_run_[c] < 0xFFFF) ++slur_run_[c];
  const int d = static_cast<int>(k) - static_cast<int>(*slur_key_[c]);
  const float s = clamp(swell_, 0.0f, 1.5f);
  // Leaps from 3 to 12 semitones get an accent, upward positive and stronger, downward negative.
  // Up 7 with swell 1 gives 5 * 0.12 = 0.6 and 5 * 0.008 = 0.04; down 7 gives -0.35 and -0.02.
  // Steps of up to 2 and leaps beyond an octave leave both at 0.
  if (d >= 3 && d <= 12) {
    leap = {std::min(static_cast<float>(d - 2) * 0.12f * s, 1.5f), std::min(static_cast<float>(d - 2) * 0.008f * s, 0.045f)};
  } else if (d >= -12 && d <= -3) {
    leap = {-std::min(static_cast<float>(-2 - d) * 0.07f * s, 0.7f), -std::min(static_cast<float>(-2 - d) * 0.004f * s, 0.025f)};
  }
  // The faster the notes follow, the softer the tongue: 0.15 s after the last note-on gives 0.65 +
  // 0.35 * 0.5 = 0.825, and from 0.3 s on it is 1.
  if (since_on < 0.3) onset_.tongue_level = static_cast<float>(0.65 + 0.35 * std::clamp(since_on / 0.3, 0.0, 1.0));
  return leap;
}

// The same key again, held or pedalled: the old note goes within 15 ms.
void WindsEngine::lift_same_key(std::uint8_t c, std::uint8_t k) {
  const float cap15 = per_block_factor(0.015f, static_cast<float>(sample_rate_));
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    NoteEntry& e = notes_[i];
    if (e.channel != c || e.key != k || !(e.down || e.pedalled)) continue;
    // No release time is stored here, unlike in note_off; revive_note needs one to take a note
    // back.
    e.down = false;
    release(i);
    // The 15 ms cap holds for a quick repeat too: its 0.11 s fall would outlast it.
    for (Voice& v : voices_) {
      if (v.note_id != e.id) continue;
      // The smaller factor decays faster, so a release already quicker than 15 ms is not slowed.
      v.env_coef = std::min(v.env_coef, cap15);
      v.fall_t = -1.0f;
    }
  }
}

// While other keys are held: key k released within 25 ms sounds on, its voices taken
// back from their release. True when one was revived.
bool WindsEngine::revive_note(std::uint8_t c, std::uint8_t k) {
  const double sr = sample_rate_;
  for (NoteEntry& e : notes_) {
    // A stored release time is required, so a note that is down, pedalled or without one is passed
    // over.
    if (e.channel != c || e.key != k || e.down || e.pedalled || e.off_at == 0) continue;
    if (static_cast<double>(samples_since(e.off_at)) > 0.025 * sr) continue;
    // There may be no voice left to take back; the entry is then marked as held without new
    // voices.
    for (Voice& vo : voices_) {
      if (vo.note_id != e.id || !vo.releasing) continue;
      vo.releasing = false;
      vo.fall_t = -1.0f;
      // Uses the loud attack time whatever the velocity, to bring the envelope back up from where
      // the release left it.
      vo.attack_s = inst(vo.inst).attack_loud_s * attack_;
      vo.env_coef = attack_coef(vo.attack_s, static_cast<float>(sr));
    }
    e.down = true;
    // The chord and legato windows count from the new press, and the cleared release time ends its
    // state as a revivable note.
    e.on_at = stamp(now_);
    e.off_at = 0;
    return true;
  }
  return false;
}

// Legato with no key held: the note released on this channel within 10 ms.
std::optional<std::size_t> WindsEngine::released_target(std::uint8_t c) const {
  if (!released_[c]) return std::nullopt;
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    const NoteEntry& e = notes_[i];
    if (e.id != *released_[c] || e.pedalled || e.off_at == 0) continue;
    // Ids are unique, so once the note proves too old there is no other to look for.
    if (static_cast<double>(samples_since(e.off_at)) > 0.01 * sample_rate_) break;
    return i;
  }
  return std::nullopt;
}

// Legato with keys held: the one held key, or of a held chord the nearest key, once
// they have sounded for 30 ms.
std::optional<std::size_t> WindsEngine::held_target(std::uint8_t c, std::uint8_t k, std::uint64_t w30) const {
  // Held as of now: a repeated key was lifted before.
  std::size_t held = 0;
  // note_on calls lift_same_key first; otherwise a repeated key would be found here as its own
  // legato source.
  for (const NoteEntry& e : notes_) held += (e.channel == c && e.down) ? 1 : 0;
  std::optional<std::size_t> target;
  if (held == 1) {
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      const NoteEntry& e = notes_[i];
      if (e.channel == c && e.down && !e.in_chord && samples_since(e.on_at) > w30) target = i;
    }
  } else if (held > 1) {
    // Starts above any possible distance. For key 67 over a held 60 and 64 the distances are 7 and
    // 3, so 64 moves; on a tie the earlier entry wins. Just chord notes qualify, so two keys held
    // outside a chord give no target.
    int best = 1 << 30;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      const NoteEntry& e = notes_[i];
      if (e.channel != c || !e.down || !e.in_chord || samples_since(e.on_at) <= w30) continue;
      const int dist = std::abs(static_cast<int>(e.key) - static_cast<int>(k));
      if (dist < best) {
        best = dist;
        target = i;
      }
    }
  }
  return target;
}

// A new entry and its voices.
void WindsEngine::start_note(std::uint8_t c, std::uint8_t k, bool in_chord, const std::array<float, 2>& leap,
                             float level, float breath_offset, float velocity) {
  NoteEntry e;
  // Rising ids appended at the end keep notes_ sorted, which entry_by_id relies on.
  e.id = next_id_++;
  e.on_at = stamp(now_);
  e.channel = c;
  e.key = k;
  e.down = true;
  e.in_chord = in_chord;
  // Any key released on the channel within the last 150 ms makes this a quick repeat; release()
  // reads the mark when the note ends.
  e.quick_repeat = last_off_[c] != 0 && static_cast<double>(samples_since(last_off_[c])) <= 0.15 * sample_rate_;
  notes_.push_back(e);
  const auto part = part_for(inst_, ensemble_, k);
  onset_.leap = leap;
  spawn(e.id, c, part.first, part.second, level, breath_offset, velocity, players_ == 1);
}

// Every note-on ends here, whether it started, glided or revived a note; its key is the
// reference for the next slur.
void WindsEngine::finish_note_on(std::uint8_t c, std::uint8_t k) {
  // Clears what belonged to this one note-on, so drones spawned later in the block do not take
  // over its leap or slur. The tonguing itself is set again by chord_onset.
  onset_.tongue_level = 1.0f;
  onset_.leap = {};
  onset_.slur_from.reset();
  slur_key_[c] = k;
}

// Turns a key press into sound. Chord and slur are judged from the state before the press, so both
// come before the new time is stored and the same key is lifted; after that the note is revived,
// glided to or started, tried in that order.
void WindsEngine::note_on(std::uint8_t c, std::uint8_t k, std::uint8_t vel) {
  const std::uint64_t w30 = util::sat_cast<std::uint64_t>(0.03 * sample_rate_);
  // Silent notes that nothing can continue any more are forgotten before each note-on, not only
  // at the block's end: with thousands of note-ons in one block the list (and every scan of it)
  // stays bounded by the keys and the voice pool.
  forget_silent_notes(true);

  const bool in_chord = chord_onset(c, w30);
  const std::array<float, 2> leap = slur_leap(c, k, in_chord);
  // The channel's last note-on, and the same key lifted.
  last_on_[c] = stamp(now_);
  lift_same_key(c, k);

  // Breath level.
  const float v = static_cast<float>(vel) / 127.0f;
  float breath_offset = 0.0f;
  float level = v;
  if (breath_cc_[c]) {
    // With breath control the velocity just shifts the level, with 80 as neutral. Velocity 100
    // gives 20 / 127 * 0.4, about 0.063, so a controller value of 0.5 becomes a level of about
    // 0.563.
    breath_offset = (v - 80.0f / 127.0f) * 0.4f;
    level = clamp(*breath_cc_[c] + breath_offset, 0.0f, 1.0f);
  }

  // Continue a note instead of starting one.
  bool any_held = false;
  for (const NoteEntry& e : notes_) any_held = any_held || (e.channel == c && e.down);
  if (any_held && revive_note(c, k)) {
    finish_note_on(c, k);
    return;
  }
  if (legato_ && !in_chord) {
    // A chord note never glides, and with other keys held just a held note can be the source, not
    // a released one.
    const std::optional<std::size_t> target = any_held ? held_target(c, k, w30) : released_target(c);
    if (target) {
      // The result is not needed: if no voice could move, glide() has spawned new ones for the
      // same entry.
      glide(*target, c, k, leap, level, breath_offset, v);
      finish_note_on(c, k);
      return;
    }
  }

  start_note(c, k, in_chord, leap, level, breath_offset, v);
  finish_note_on(c, k);
}

// Moves an existing note to key k, keeping its entry and id, so its voices go on sounding without
// a new note. Returns whether a voice moved.
bool WindsEngine::glide(std::size_t index, std::uint8_t c, std::uint8_t k, const std::array<float, 2>& leap,
                        float level, float breath_offset, float velocity) {
  NoteEntry& e = notes_[index];
  e.key = k;
  e.on_at = stamp(now_);
  e.down = true;
  e.off_at = 0;
  const auto part = part_for(inst_, ensemble_, k);
  const float sr = static_cast<float>(sample_rate_);
  std::size_t moved = 0;
  for (Voice& vo : voices_) {
    if (vo.note_id != e.id || vo.releasing) continue;
    const Inst& in = inst(vo.inst);
    // A voice follows if the key is within 5 semitones of its instrument's range or its instrument
    // is the one chosen for the key; otherwise it fades in at most 20 ms.
    const bool reach = (k + 5 >= in.low && k <= in.high + 5) || vo.inst == part.first;
    if (!reach) {
      vo.releasing = true;
      vo.env_coef = per_block_factor(std::min(in.release_s * release_, 0.02f), sr);
      continue;
    }
    const std::uint64_t x = vo.rng;
    // Keeps the pitch continuous when the key changes: from 60 to 64 with no offset d is -4, so
    // the voice still stands at 60. If a glide is interrupted at offset -1 and goes on to 67, d is
    // -1 + 64 - 67 = -4, which is 63, where it was.
    const float d = vo.glide_off + (static_cast<float>(vo.key) - static_cast<float>(k));
    vo.key = k;
    vo.glide_off = d;
    vo.glide_start = d;
    vo.glide_t = 0.0f;
    // Wider glides take longer; an octave doubles the time of the instrument's glide_s, before the
    // random factor.
    vo.glide_len = static_cast<float>(0.6 + 0.8 * unit(x + kG)) * (1.0f + std::abs(d) / 12.0f) * in.glide_s;
    vo.key_gain_target = key_gain_for(k, vo.inst);
    vo.intonation = static_cast<float>(normal(x + 2 * kG)) * (4.0f + 0.25f * std::abs(d)) * intonation_;
    vo.settle = 1.0f;
    vo.dip_depth = static_cast<float>(0.2 + 0.15 * unit(x + 2 * kG));
    vo.dip_t = 0.0f;
    // Moves the voice's random state past the values drawn above, so the next glide gets different
    // ones.
    vo.rng = x + 6 * kG;
    vo.quick = true;
    if (!e.in_chord && !bagpipe_family(vo.inst)) {
      vo.leap[0] = leap[0];
      vo.leap[2] = leap[1];
    }
    vo.breath_offset = breath_offset;
    // With a breath controller the level stays where that controller has put it.
    if (!breath_cc_[c]) vo.level = level;
    ++moved;
  }
  // The note's voices were all releasing, gone or out of reach, so the entry gets new ones,
  // spawned as slurred. The flag is taken back at once so that later spawns are not affected.
  if (moved == 0) {
    onset_.slurring = true;
    onset_.leap = leap;
    spawn(e.id, c, part.first, part.second, level, breath_offset, velocity, players_ == 1);
    onset_.slurring = false;
  }
  return moved > 0;
}

// Keeps one set of drones per channel while a bagpipe note sounds there, and releases it after a
// gap.
void WindsEngine::drones() {
  const Inst& pipes = inst(kBagpipes);
  if (pipes.drone_keys.empty()) return;
  const std::uint64_t hold = util::sat_cast<std::uint64_t>(0.6 * sample_rate_);
  for (std::size_t c = 0; c < kChannels; ++c) {
    const std::uint64_t drone_id = kDroneIdBase + c;
    bool needed = false, sounding = false;
    for (const Voice& v : voices_) {
      if (v.channel != c) continue;
      // Drones have ids from kDroneIdBase up and are left out, or they could count as the notes
      // that need them.
      if (v.inst == kBagpipes && !v.releasing && v.note_id < kDroneIdBase) needed = true;
      if (v.note_id == drone_id && !v.releasing) sounding = true;
    }
    if (needed && !sounding) {
      drones_at_[c] = stamp(clock_);
      // Drones are spawned as one player and unslurred whatever the melody uses, so both settings
      // are saved and put back afterwards.
      const std::size_t players = players_;
      const bool slurring = onset_.slurring;
      players_ = 1;
      onset_.slurring = false;
      for (std::uint8_t key : pipes.drone_keys) {
        spawn(drone_id, static_cast<std::uint8_t>(c), pipes.drone_inst, key, std::max(pipes.drone_level, 0.5f), 0.0f,
              0.5f, true);
      }
      players_ = players;
      onset_.slurring = slurring;
    } else if (needed) {
      // Renewed in each block that needs the drones, so the 0.6 s below runs from the last such
      // block and short gaps between notes do not cut them off.
      drones_at_[c] = stamp(clock_);
    } else if (sounding && clock_ - drones_at_[c] > hold) {
      const float coef = per_block_factor(inst(pipes.drone_inst).release_s, static_cast<float>(sample_rate_));
      for (Voice& v : voices_) {
        if (v.note_id == drone_id && !v.releasing) {
          v.releasing = true;
          v.env_coef = coef;
        }
      }
    }
  }
}

}  // namespace tessaline_core::stream::winds
