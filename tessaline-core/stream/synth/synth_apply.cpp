// Event application: every event moves the dampers; a key-down places the voice made from the
// note's model (made ahead on the prefetch workers, else here) and rings the strings. Engine
// thread; a key-down of a live engine allocates and frees nothing: a note whose record is late
// waits for it and starts at the block it comes in, unless the engine renders an export, where it
// is made at once.
#include <algorithm>
#include <cmath>

#include "tessaline-core/model/note_seed.hpp"
#include "tessaline-core/stream/synth/clock.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

void SynthEngine::apply(std::uint64_t at, const midi::EventKind& kind) {
  dampers_.apply(kind);
  const auto* on = std::get_if<midi::NoteOn>(&kind);
  // Notes outside the 88 keys (live input, crafted files) start nothing.
  if (on == nullptr || !model::key_of_note(on->key)) return;
  const bool timing = measuring();
  const std::uint64_t t0 = timing ? now_ns() : 0;
  note_on(at, on->key, on->velocity);
  if (timing) parts_.note_on_ns += since(t0, now_ns());
}

Voice& SynthEngine::fresh_voice() {
  if (voices_.size() >= kReservedVoices) {
    // The oldest fading voice goes first, else the oldest: the list never outgrows its storage.
    auto victim = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.fade_target < 1.0f; });
    if (victim == voices_.end()) victim = voices_.begin();
    spare_.push_back(std::move(*victim));
    for (auto it = victim; it + 1 != voices_.end(); ++it) std::swap(*it, *(it + 1));
    voices_.pop_back();
  }
  Voice v;
  if (!spare_.empty()) {
    // Keep the retired voice's storage.
    Voice& old = spare_.back();
    v.oscs = std::move(old.oscs);
    v.residual = std::move(old.residual);
    v.residual_right = std::move(old.residual_right);
    v.interaction = std::move(old.interaction);
    spare_.pop_back();
    v.oscs.clear();
    v.residual.clear();
    v.residual_right.clear();
  }
  voices_.push_back(std::move(v));
  return voices_.back();
}

void SynthEngine::note_on(std::uint64_t at, std::uint8_t note, std::uint8_t velocity) {
  const bool timing = measuring();
  const std::uint64_t seq = note_count_++;
  NoteStart start;
  if (ahead_) {
    const std::uint64_t t0 = timing ? now_ns() : 0;
    const bool ready = ahead_->claim(note, velocity, dampers_.soft, seq, start);
    if (timing) parts_.wait_ns += since(t0, now_ns());
    if (ready) return place(at, note, velocity, seq, start);
    ++parts_.misses;
    // Sounds from the block its record comes in: late rather than made here.
    if (!late_at_once_ && ahead_->owe(note, velocity, dampers_.soft, seq)) return;
  } else {
    ++parts_.misses;
  }
  const std::uint64_t t0 = timing ? now_ns() : 0;
  start = maker_->make(note, velocity, dampers_.soft, seq);
  if (timing) parts_.note_ns += since(t0, now_ns());
  place(at, note, velocity, seq, start);
}

void SynthEngine::start_owed_notes() {
  Ahead::Owed owed;
  NoteStart start;
  while (ahead_->take_owed(owed, start)) place(0, owed.key, owed.velocity, owed.seq, start);
}

void SynthEngine::place(std::uint64_t at, std::uint8_t note, std::uint8_t velocity, std::uint64_t seq,
                        NoteStart& start) {
  const std::size_t key = *model::key_of_note(note);
  const bool timing = measuring();
  for (Voice& old : voices_) {
    if (old.key == key && restrike_ < 1.0f) old.fade_target *= restrike_;
  }

  if (bank_) {
    const std::uint64_t t1 = timing ? now_ns() : 0;
    ring_on_strike(key, start.spec.partials, maker_->gain_of(velocity), model::note_seed(seed_, seq));
    if (timing) parts_.start_ns += since(t1, now_ns());
  }

  // The made voice takes the fresh one's place; the storage of a retired voice, which the fresh
  // one holds, leaves with the spent record.
  Voice& v = fresh_voice();
  std::swap(v, start.voice);
  v.offset = at;
  v.lift_seen = static_cast<float>(1.0 - pedal_damping(dampers_.sustain));
  if (ahead_) ahead_->give_back(std::move(start));
}

sympathetic::WeightRule SynthEngine::weight_rule(double top, double low_free, double low_held) const noexcept {
  sympathetic::WeightRule rule{top, low_free, low_held, {}};
  for (std::size_t k = 0; k < model::kKeys; ++k) rule.free[k] = dampers_.free(k);
  return rule;
}

void SynthEngine::ring_on_strike(std::size_t key, std::span<const model::Partial> partials, double v,
                                 std::uint64_t note_seed) {
  Bank& bank = *bank_;
  if (resonance_model_) {
    sympathetic::RingScratch& s = ring_scratch_;
    s.inputs.clear();
    for (const model::Partial& p : partials.first(std::min(partials.size(), kStrikePartials)))
      s.inputs.push_back({p.freq, p.amp * v, p.decay, p.phase});
    sympathetic::drives(s);
    const double lifted = resonance_ * (1.0 - pedal_damping(dampers_.sustain));
    bank.table().ring(key, weight_rule(string_ring_ * 0.24, lifted, resonance_), ring_cutoff_hz_, s);
    ring_strings(bank, s.rings, dampers_, placement());
    return;
  }
  sympathetic::ExciteScratch& x = excite_scratch_;
  std::vector<std::array<double, 2>>& pairs = strike_pairs_;
  pairs.clear();
  for (const model::Partial& p : partials.first(std::min(partials.size(), kStrikePartials)))
    pairs.push_back({p.freq, p.amp * v});
  auto add_all = [&] {
    for (const model::Partial& p : x.out.low) bank.add(p, Hold::pedal(), {1.0f, 1.0f, 0.0f}, 0.0f, sample_rate_);
    for (const model::Partial& p : x.out.high) bank.add(p, Hold::free(), {1.0f, 1.0f, 0.0f}, 0.0f, sample_rate_);
  };
  bank.table().excite(key, pairs, resonance_, string_ring_, x);
  add_all();
  if (resonance_wash_ > 0.0) {
    const double k = 0.05 * resonance_wash_;
    bank.table().wash(key, pairs, k * resonance_, k * string_ring_, note_seed, x);
    add_all();
  }
}

}  // namespace tessaline_core::stream::synth
