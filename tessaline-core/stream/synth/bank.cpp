/*
 * Keeps a bank of decaying oscillators in a dense array and sums them into stereo buffers one
 * segment at a time. A hash index maps the bits of frequency and decay to an array position, so
 * array, key list and index must change together. Between two renders, partials are added, merged
 * or swapped for the quietest element, which a tree of levels finds. A render first settles each
 * element's step and glide, then fills the shared gain ramps, sums the oscillators, and only then
 * removes the faded ones. The ring placement at the end feeds the bank through the same add path.
 */
#include "tessaline-core/stream/synth/bank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::stream::synth {

namespace {

constexpr double kSilent = 1e-10;  // |z|² gain² below which an element is gone
// Compared with a sum of amplitudes, while kSilent is compared with a square: 1e-5 squared is
// 1e-10, so both stand for the same level.
constexpr double kAudibleRing = 1e-5;

// One generator step seeded with x, used as a stateless 64-bit hash.
std::uint64_t mix(std::uint64_t x) noexcept { return util::SplitMix64(x).next(); }

double level_of(const BankElement& e) noexcept {
  const double g = e.landing.gain;
  return norm(e.osc.z) * g * g;
}

}  // namespace

// --- Index ---

BankIndex::BankIndex(std::size_t capacity) {
  std::random_device rd;
  k0_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  k1_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  // A full bank of 4096 gives 8192 slots, at most half of them taken. The probe loops in find, set
  // and erase have no other stop than a match or an empty slot, so a free slot must remain. The
  // power of two lets mask_ replace a modulo.
  const std::size_t size = std::bit_ceil(2 * capacity);
  slots_.assign(size, Slot{});
  mask_ = size - 1;
}

// The first half is hashed before the second is mixed in, so swapping the two halves of an
// identity does not give the same input to the outer hash.
std::size_t BankIndex::home(const Identity& id) const noexcept {
  return static_cast<std::size_t>(mix(mix(id.first ^ k0_) ^ id.second ^ k1_)) & mask_;
}

std::size_t BankIndex::find(const Identity& id) const noexcept {
  for (std::size_t i = home(id);; i = (i + 1) & mask_) {
    // An empty slot proves absence only because erase() closes the gaps it makes in a probe run.
    if (slots_[i].pos == npos) return npos;
    if (slots_[i].id == id) return slots_[i].pos;
  }
}

void BankIndex::set(const Identity& id, std::size_t pos) noexcept {
  for (std::size_t i = home(id);; i = (i + 1) & mask_) {
    if (slots_[i].pos == npos || slots_[i].id == id) {
      slots_[i] = {id, pos};
      return;
    }
  }
}

void BankIndex::erase(const Identity& id) noexcept {
  std::size_t i = home(id);
  for (;; i = (i + 1) & mask_) {
    if (slots_[i].pos == npos) return;
    if (slots_[i].id == id) break;
  }
  // Backward shift: later entries of the probe run move up so that no lookup stops short.
  std::size_t hole = i;
  for (std::size_t j = (hole + 1) & mask_; slots_[j].pos != npos; j = (j + 1) & mask_) {
    const std::size_t h = home(slots_[j].id);
    // True when the entry's home lies cyclically after the hole and up to j; such an entry is
    // still reachable and stays. With hole 5 and j 7, home 6 stays and home 4 moves. The second
    // form handles a run that wraps: with hole 8190 and j 1, home 8191 stays and home 8189 moves.
    const bool between = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (!between) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{};
}

// --- Bank ---

Bank::Bank(sympathetic::StringTable table, std::vector<float> damper_scale)
    : table_(std::move(table)), damper_scale_(std::move(damper_scale)), index_(kCapacity) {
  // Reserving the full capacity keeps push_back in add() from allocating, and add() never grows
  // past it.
  keys_.reserve(kCapacity);
  elements_.reserve(kCapacity);
  ramps_.assign(kRamps * kBlock, 0.0f);
  own_ramp_.assign(kBlock, 0.0f);
  ramp_levels_.assign(kRamps, 0);
  // 1024 entries for at most 256 live ramps, so the probing in ramp_slot() ends. The size must
  // stay a power of two for its mask.
  ramp_table_.assign(4 * kRamps, RampKey{});
  level_.assign(kCapacity, 0.0);
  tree_.assign(2 * kCapacity, kNoElement);
}

// A strict order in which a missing element loses to every real one and equal levels go to the
// lower position, so the choice does not depend on the shape of the tree.
bool Bank::quieter(std::uint32_t a, std::uint32_t b) const noexcept {
  if (a == kNoElement) return false;
  if (b == kNoElement) return true;
  // NaN ranks last, past +inf, except at element 0 (which `quietest` answers first).
  const double la = level_[a], lb = level_[b];
  if (std::isnan(lb)) return !std::isnan(la) || a < b;
  if (std::isnan(la)) return false;
  return la < lb || (la == lb && a < b);
}

// A position past the end becomes kNoElement; its old level_ value stays behind but is not
// compared, because quieter() tests for kNoElement first.
void Bank::leaf(std::size_t i) noexcept {
  const bool held = i < elements_.size();
  tree_[kCapacity + i] = held ? static_cast<std::uint32_t>(i) : kNoElement;
  if (held) level_[i] = level_of(elements_[i]);
}

void Bank::settle(std::size_t k) noexcept {
  tree_[k] = quieter(tree_[2 * k + 1], tree_[2 * k]) ? tree_[2 * k + 1] : tree_[2 * k];
}

// Climbs from the leaf's parent to the root at node 1, 12 nodes in all. Element 5 has leaf 4101
// and touches 2050, 1025, 512 and so on. The leaf must be written first, since settle() reads the
// children.
void Bank::rank(std::size_t i) noexcept {
  leaf(i);
  for (std::size_t k = (kCapacity + i) / 2; k > 0; k /= 2) settle(k);
}

std::size_t Bank::quietest() noexcept {
  if (!ranked_) {
    for (std::size_t i = 0; i < kCapacity; ++i) leaf(i);
    // Runs from node 4095 down to 1, so both children are settled before their parent.
    for (std::size_t k = kCapacity; k-- > 1;) settle(k);
    ranked_ = true;
  }
  if (!elements_.empty() && std::isnan(level_[0])) return 0;
  return tree_[1] == kNoElement ? 0 : tree_[1];
}

double Bank::add(const model::Partial& p, Hold hold, const Weights& weights, float damp_seen,
                 double sample_rate) noexcept {
  // Exact bits are compared, so frequencies that differ in the last place make separate entries.
  // The damper rate is not part of the identity: a partial that merges leaves the entry's steps,
  // weights and hold as its first partial set them.
  const Identity id{std::bit_cast<std::uint64_t>(p.freq), std::bit_cast<std::uint64_t>(p.decay)};
  std::size_t at = index_.find(id);
  if (at == BankIndex::npos) {
    if (elements_.size() >= kCapacity) {
      // Must come before the position is taken from elements_.size(), because the removal shortens
      // the array and may move its last element.
      remove(quietest());
      ++dropped_;
    }
    const double w = util::kTwoPi * p.freq / sample_rate;
    const Complex turn{std::cos(w), std::sin(w)};
    BankElement e;
    // One sample's rotation and decay as a single factor. At 48000 samples a second, 480 Hz turns
    // by about 0.0628 radians, a full circle in 100 samples.
    e.osc.step_free = scale(turn, std::exp(-p.decay / sample_rate));
    e.osc.step_damped = scale(turn, std::exp(-(p.decay + p.damp) / sample_rate));
    // The natural log of step_damped over step_free; the two steps share their rotation, so it is
    // real.
    e.osc.damp_exp = -p.damp / sample_rate;
    e.osc.weight_left = weights[0];
    e.osc.weight_right = weights[1];
    e.osc.weight_quad = weights[2];
    e.hold = hold;
    at = elements_.size();
    elements_.push_back(e);
    keys_.push_back(id);
    index_.set(id, at);
  }
  BankElement& e = elements_[at];
  const Complex kick{p.amp * std::cos(p.phase), p.amp * std::sin(p.phase)};
  // The current gain is folded into the phasor because the landing restarts at gain 1. A state of
  // 0.8 at gain 0.5 becomes 0.4 before the kick is added, so the old sound does not jump. The rest
  // of an unfinished glide is dropped.
  const Complex held = scale(e.osc.z, e.landing.gain);
  e.osc.z = {held.re + kick.re, held.im + kick.im};
  e.landing = Landing{e.landing.step, damp_seen, 1.0f, 1.0f, -1};
  // The level has changed, so a standing tree must be updated before the next quietest().
  if (ranked_) rank(at);
  return e.osc.z.re;
}

// Constant-time removal while no tree stands: the last element fills the hole, so positions and
// references to elements do not survive this call. A position out of range aborts.
void Bank::remove(std::size_t i) noexcept {
  if (i >= elements_.size() || i >= keys_.size()) std::abort();
  index_.erase(keys_[i]);
  const std::size_t last = elements_.size() - 1;
  if (i != last) {
    elements_[i] = elements_[last];
    keys_[i] = keys_[last];
  }
  elements_.pop_back();
  keys_.pop_back();
  // True only if another element moved into i; its index entry still names the old last position
  // until this line.
  if (i < elements_.size()) index_.set(keys_[i], i);
  if (ranked_) {
    // Refreshes the leaf of the moved element and empties the leaf of the former last position.
    rank(i);
    rank(last);
  }
}

// Returns the per-sample step for this segment. For key-held elements it also lowers gain_target,
// so it has to run before render() compares gain with target.
Complex Bank::step_of(BankElement& e, const Dampers& dampers, double damping, float drop) noexcept {
  Osc& o = e.osc;
  switch (e.hold.kind) {
    case Hold::Kind::Free: return o.step_free;
    case Hold::Kind::Pedal: return o.base_step(damping);
    case Hold::Kind::Key: break;
  }
  const std::size_t k = e.hold.key;
  // The range tests come first, so dampers.free is not asked about a key at or beyond kKeys.
  const bool undamped = k >= sympathetic::kFirstUndamped || k >= model::kKeys || !dampers.free(k);
  const float d = undamped ? 0.0f : static_cast<float>(damping);
  Landing& l = e.landing;
  // Only damping beyond the deepest seen so far costs level. Going from 0 to 0.4 and then to 1
  // multiplies the target by drop^0.4 and drop^0.6, together drop^1, however many segments the
  // fall takes. Lifting the damper does not lower damp_seen; add() sets it anew.
  if (d > l.damp_seen) {
    float x = d - l.damp_seen;
    // Scales the drop only; damp_seen keeps the unscaled depth so that it stays comparable with d.
    // Keys beyond the table get the full drop.
    if (k < damper_scale_.size()) x *= damper_scale_[k];
    l.gain_target *= std::pow(drop, x);
    l.damp_seen = d;
  }
  return undamped || damping <= 0.0 ? o.step_free : o.base_step(damping);
}

void Bank::render_plain(BankElement& e, bool stereo, std::span<float> left, std::span<float> right) noexcept {
  Osc& o = e.osc;
  const Complex s = e.landing.step;
  const Powers p = o.powers(s, left.size());
  o.z = stereo ? add_osc_stereo(o.z, s, p, o.weight_left, o.weight_right, o.weight_quad, left, right)
               : add_osc(o.z, s, p, left);
}

// Copies the state out, so the caller has to write the advanced z back to the element after the
// kernel call.
PairMember Bank::member(BankElement& e, std::size_t n) noexcept {
  Osc& o = e.osc;
  return PairMember{o.z, e.landing.step, o.powers(e.landing.step, n), o.weight_left, o.weight_right, o.weight_quad};
}

// Takes one or two pairs; m has room for four members, and any count other than 2 takes the
// single-pair call.
void Bank::render_pairs(BankElement* const* es, std::size_t pairs, bool stereo, std::span<float> left,
                        std::span<float> right) noexcept {
  const std::size_t n = left.size();
  PairMember m[4];
  for (std::size_t i = 0; i < 2 * pairs; ++i) m[i] = member(*es[i], n);
  if (pairs == 2) {
    add_osc_two_pairs(m[0], m[1], m[2], m[3], stereo, left, right);
  } else {
    add_osc_pair(m[0], m[1], stereo, left, right);
  }
  for (std::size_t i = 0; i < 2 * pairs; ++i) es[i]->osc.z = m[i].z;
}

void Bank::render_glides(BankElement* const* es, const float* const* ramps, const float* before, std::size_t count,
                         bool stereo, std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = left.size();
  GlideMember m[4];
  for (std::size_t i = 0; i < count; ++i) m[i] = {member(*es[i], n), ramps[i]};
  add_osc_glides(m, count, stereo, left, right);
  for (std::size_t i = 0; i < count; ++i) {
    BankElement& e = *es[i];
    e.osc.z = m[i].m.z;
    // A landed level moves into the amplitude. At a small slew the f32 glide stops short of the
    // 1e-4 mark (an increment below half a unit in the last place rounds away): a glide that no
    // longer moves has landed too, else the element would glide for ever.
    const float* ramp = ramps[i];
    Landing& l = e.landing;
    // A one-sample segment has no earlier ramp value, so the gain from before the segment is used
    // instead.
    const bool stalled = (n >= 2 ? ramp[n - 1] == ramp[n - 2] : ramp[0] == before[i]);
    // The tolerance is relative: a target of 0.5 counts as reached within 0.00005. A target of 0
    // can never pass this strict test and lands only by stalling.
    if (std::fabs(l.gain - l.gain_target) < 1e-4f * l.gain_target || stalled) {
      e.osc.z = scale(e.osc.z, l.gain_target);
      l.gain = 1.0f;
      l.gain_target = 1.0f;
    }
  }
}

std::int32_t Bank::ramp_slot(float gain, float target) noexcept {
  // Gain bits go in the upper half and target bits in the lower: 1.0 gliding to 0.5 gives
  // 0x3F8000003F000000.
  const std::uint64_t levels =
      (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(gain)) << 32) | std::bit_cast<std::uint32_t>(target);
  const std::size_t mask = ramp_table_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(mix(levels)) & mask;; i = (i + 1) & mask) {
    RampKey& k = ramp_table_[i];
    // An entry with an older stamp counts as empty, so raising ramp_stamp_ clears the table
    // without touching it.
    if (k.stamp == ramp_stamp_ && k.levels == levels) return k.slot;
    if (k.stamp == ramp_stamp_) continue;
    if (ramps_used_ == kRamps) return kOwnRamp;
    k = {levels, ramp_stamp_, static_cast<std::int32_t>(ramps_used_)};
    ramp_levels_[ramps_used_++] = levels;
    return k.slot;
  }
}

// Ramps are packed n samples apart, not kBlock, so render() must address them with the same n.
// Nine ramps take two calls, of eight and one. The gains are local copies; elements get their new
// level from the ramp's last sample.
void Bank::fill_ramps(std::size_t n, float slew) noexcept {
  for (std::size_t j = 0; j < ramps_used_; j += 8) {
    const std::size_t count = std::min<std::size_t>(8, ramps_used_ - j);
    std::array<float, 8> gains{}, targets{};
    for (std::size_t i = 0; i < count; ++i) {
      gains[i] = std::bit_cast<float>(static_cast<std::uint32_t>(ramp_levels_[j + i] >> 32));
      targets[i] = std::bit_cast<float>(static_cast<std::uint32_t>(ramp_levels_[j + i]));
    }
    land_gains(gains.data(), targets.data(), slew, {ramps_.data() + j * n, count * n}, n);
  }
}

void Bank::render(const BankRun& run, std::size_t from, std::size_t to, std::span<float> left,
                  std::span<float> right) noexcept {
  // A segment longer than kBlock would overrun the ramp buffers.
  if (to > left.size() || to > right.size() || from > to || to - from > kBlock) std::abort();
  const std::size_t n = to - from;
  const double damping = pedal_damping(run.dampers.sustain);
  const std::span<float> out_l = left.subspan(from, n), out_r = right.subspan(from, n);
  // Rendering changes the levels, so the tree is void; it also spares the removals below their
  // climbs.
  ranked_ = false;

  // Damper pass: every element's step, and which of them glide to a new level (on which ramp).
  ++ramp_stamp_;
  // Stamp 0 marks entries never used, so after the counter wraps the table is cleared and counting
  // restarts at 1.
  if (ramp_stamp_ == 0) {
    std::fill(ramp_table_.begin(), ramp_table_.end(), RampKey{});
    ramp_stamp_ = 1;
  }
  ramps_used_ = 0;
  for (BankElement& e : elements_) {
    Landing& l = e.landing;
    l.step = step_of(e, run.dampers, damping, run.damper_drop_gain);
    l.slot = l.gain == l.gain_target ? -1 : ramp_slot(l.gain, l.gain_target);
  }
  fill_ramps(n, run.slew_70ms);

  // Rendering, in the order the ring buffers have always been summed in: the steady elements in
  // pairs where the kernels pair (two pairs a call), and the gliding ones eight at a time after
  // the steady ones met so far (four a call).
  std::array<std::size_t, 8> group{};
  std::size_t count = 0;
  const bool pairs = vector_kernels();
  // Pointers into elements_ stay valid here because nothing is added or removed until the removal
  // loop at the end.
  BankElement* waiting = nullptr;
  std::array<BankElement*, 4> paired{};
  std::size_t pairs_held = 0;
  auto flush_pairs = [&] {
    if (pairs_held > 0) render_pairs(paired.data(), pairs_held, run.stereo, out_l, out_r);
    pairs_held = 0;
  };
  auto flush = [&] {
    // Held pairs are summed before the glides; float sums depend on order, so moving this would
    // change output bits.
    flush_pairs();
    std::array<BankElement*, 4> es{};
    std::array<const float*, 4> ramps{};
    std::array<float, 4> before{};
    for (std::size_t j = 0; j < count; j += 4) {
      const std::size_t m = std::min<std::size_t>(4, count - j);
      bool own = false;
      for (std::size_t i = 0; i < m; ++i) {
        BankElement& e = elements_[group[j + i]];
        Landing& l = e.landing;
        es[i] = &e;
        // Saved before l.gain is overwritten below, since the stall test needs the old value.
        before[i] = l.gain;
        own = own || l.slot == kOwnRamp;
        // The max only avoids a negative offset for kOwnRamp; that pointer is replaced before use.
        ramps[i] = ramps_.data() + static_cast<std::size_t>(std::max(l.slot, 0)) * n;
      }
      // An element beyond the shared ramps has a ramp of its own, made just before it renders:
      // such a run goes one element at a time.
      for (std::size_t i = 0; i < m; i += own ? 1 : m) {
        const std::size_t k = own ? 1 : m;
        for (std::size_t q = i; q < i + k; ++q) {
          Landing& l = es[q]->landing;
          if (l.slot == kOwnRamp) {
            float g = l.gain;
            detail::land_gains_portable(&g, &l.gain_target, run.slew_70ms, {own_ramp_.data(), n}, n);
            ramps[q] = own_ramp_.data();
          }
          if (n > 0) l.gain = ramps[q][n - 1];
        }
        render_glides(es.data() + i, ramps.data() + i, before.data() + i, k, run.stereo, out_l, out_r);
      }
    }
    count = 0;
  };
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    BankElement& e = elements_[i];
    if (e.landing.slot == -1) {
      if (!pairs) {
        render_plain(e, run.stereo, out_l, out_r);
      } else if (waiting == nullptr) {
        waiting = &e;
      } else {
        paired[2 * pairs_held] = waiting;
        paired[2 * pairs_held + 1] = &e;
        if (++pairs_held == 2) flush_pairs();
        waiting = nullptr;
      }
      continue;
    }
    group[count++] = i;
    if (count == group.size()) flush();
  }
  flush_pairs();
  // With five steady elements and vector kernels, the first four go as two pairs and the fifth is
  // rendered alone here.
  if (waiting != nullptr) render_plain(*waiting, run.stereo, out_l, out_r);
  if (count > 0) flush();

  // Removal, from the end: the element moved into a hole has been rendered already. A
  // non-finite state could only spoil the ring: it goes with the silent ones.
  for (std::size_t i = elements_.size(); i-- > 0;) {
    // Written as a negated comparison so that a NaN level is removed too.
    if (!(level_of(elements_[i]) >= kSilent)) remove(i);
  }
  // In mono only the left was summed, and whatever right held over the range is replaced.
  if (!run.stereo) std::copy(out_l.begin(), out_l.end(), out_r.begin());
}

// --- Rings into the bank ---

namespace {

Weights place_of(double freq, const RingPlacement& place) noexcept {
  const StereoSettings& s = place.stereo;
  if (!(s.stereo_spread > 0.0)) return {1.0f, 1.0f, 0.0f};
  if (s.even_keys) return lone_weights(s, freq);
  // Seeded from the frequency and the engine seed, so a frequency gets the same place at each
  // strike. The uniform draw must stay ahead of the gaussian one, or every place changes.
  util::SplitMix64 r(std::bit_cast<std::uint64_t>(freq) ^ s.seed ^ 0x9E3779B928A89D04ULL);
  const double u = r.uniform();
  const double g = r.gauss();
  const double a = std::fmax(spread_of(freq, s.stereo_spread), s.stereo_spread * s.stereo_low);
  return triple(a, g, (2.0 * u - 1.0) * a * util::kPi);
}

}  // namespace

void ring_strings(Bank& bank, std::span<const sympathetic::Ring> rings, const Dampers& dampers,
                  const RingPlacement& place) noexcept {
  const double p = pedal_damping(dampers.sustain);
  for (const sympathetic::Ring& r : rings) {
    if (!(r.amp_a + r.amp_b >= kAudibleRing)) continue;
    const Weights w = place_of(r.freq, place);
    Hold hold = Hold::free();
    float seen = 0.0f;
    if (r.damper_rate > 0.0) {
      hold = Hold::of_key(r.key);
      // The damping already in force when the string starts is noted as seen. Starting at 0.3 and
      // going on to 1, the string later loses drop^0.7, not the full drop.
      if (r.key < sympathetic::kFirstUndamped && r.key < model::kKeys && dampers.free(r.key)) {
        seen = static_cast<float>(p);
      }
    }
    for (const sympathetic::Component c : {sympathetic::Component{r.amp_a, r.decay_a, r.phase_a},
                                           sympathetic::Component{r.amp_b, r.decay_b, r.phase_b}}) {
      if (!(c.amp > 0.0)) continue;
      bank.add({r.freq, c.amp, c.decay, r.damper_rate, c.phase}, hold, w, seen, place.sample_rate);
      // The twin cancels the partial at the first instant, so the ring starts from zero. Twins of
      // one frequency share an identity: two components with distinct decays make three entries,
      // not four.
      bank.add({r.freq, -c.amp, sympathetic::kGrowRate, r.damper_rate, c.phase}, hold, w, seen, place.sample_rate);
    }
  }
}

}  // namespace tessaline_core::stream::synth
