#pragma once
// The resonance bank: freely ringing oscillators standing for the undamped strings, excited by
// played notes and pedal lifts, damped by their keys' dampers, dropped when they die away.
//
// Engine thread only. All storage is taken at construction: at most kCapacity elements (beyond
// that the quietest element makes room, counted in `dropped`), a fixed-size index from identity
// to element, and the glide ramps of one segment. Nothing here, `ring_strings` included (the
// rings of a key-down or a pedal lift), allocates afterwards. The lists the rings are chosen in
// belong to the engine, which reserves them for the partials it offers (kStrikePartials a note).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tessaline-core/model/partial.hpp"
#include "tessaline-core/stream/dampers.hpp"
#include "tessaline-core/stream/synth/mic_weights.hpp"
#include "tessaline-core/stream/synth/sympathetic.hpp"
#include "tessaline-core/stream/synth/voice.hpp"

namespace tessaline_core::stream::synth {

// How an element follows the dampers.
struct Hold {
  enum class Kind : std::uint8_t { Free, Pedal, Key };
  Kind kind = Kind::Free;
  std::size_t key = 0;  // with Key only
  static Hold free() noexcept { return {}; }
  static Hold pedal() noexcept { return {Kind::Pedal, 0}; }
  static Hold of_key(std::size_t k) noexcept { return {Kind::Key, k}; }
};

struct Landing {
  Complex step;
  float damp_seen = 0;
  float gain = 1;
  float gain_target = 1;
  std::int32_t slot = -1;
};

struct BankElement {
  Osc osc;
  Hold hold;
  Landing landing;
};

// Bit patterns of an entry's frequency and decay rate.
using Identity = std::pair<std::uint64_t, std::uint64_t>;

// Open addressing with linear probing over twice the bank's capacity, its hash keyed at random
// per bank. No allocation after construction.
class BankIndex {
 public:
  explicit BankIndex(std::size_t capacity);
  // The position of an identity, or npos.
  std::size_t find(const Identity& id) const noexcept;
  // Inserts or updates.
  void set(const Identity& id, std::size_t pos) noexcept;
  // Removing an absent identity does nothing.
  void erase(const Identity& id) noexcept;
  static constexpr std::size_t npos = ~std::size_t{0};

 private:
  struct Slot {
    Identity id;
    std::size_t pos = npos;  // npos: empty
  };
  std::size_t home(const Identity& id) const noexcept;
  std::vector<Slot> slots_;
  std::size_t mask_;
  std::uint64_t k0_, k1_;
};

// What the renderer reads of the engine.
struct BankRun {
  const Dampers& dampers;
  float damper_drop_gain;
  float slew_70ms;
  bool stereo;
};

class Bank {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // damper_scale: one damper strength (0..1) per key. Construction only.
  Bank(sympathetic::StringTable table, std::vector<float> damper_scale);

  // Adds one partial: a new entry, or its phasor onto the entry of the same frequency and decay
  // (which ends that entry's landing). Returns the real part of the entry's new state.
  double add(const model::Partial& p, Hold hold, const Weights& weights, float damp_seen, double sample_rate) noexcept;

  // Renders every element over [from, to) into left and right (added), lowers the levels of
  // strings whose dampers fall, drops elements that died away.
  void render(const BankRun& run, std::size_t from, std::size_t to, std::span<float> left,
              std::span<float> right) noexcept;

  const sympathetic::StringTable& table() const noexcept { return table_; }
  std::span<const BankElement> elements() const noexcept { return elements_; }
  std::span<const Identity> keys() const noexcept { return keys_; }
  std::size_t find(const Identity& id) const noexcept { return index_.find(id); }
  std::uint64_t dropped() const noexcept { return dropped_; }

 private:
  void remove(std::size_t i) noexcept;
  // The element a full bank gives up: the lowest |z|² gain², the first of equals (an element 0
  // whose level is NaN before all). A strike into a full bank adds a few thousand partials between
  // two renders; the levels are kept in a tournament tree from the first of them on, so that each
  // costs a climb, not a pass over the bank. Any render ends the tree.
  std::size_t quietest() noexcept;
  void rank(std::size_t i) noexcept;    // element i's leaf and the nodes above it
  void leaf(std::size_t i) noexcept;    // element i's leaf (none past the last element)
  void settle(std::size_t k) noexcept;  // node k from its two children
  bool quieter(std::uint32_t a, std::uint32_t b) const noexcept;
  Complex step_of(BankElement& e, const Dampers& dampers, double damping, float drop) noexcept;
  void render_plain(BankElement& e, bool stereo, std::span<float> left, std::span<float> right) noexcept;
  PairMember member(BankElement& e, std::size_t n) noexcept;
  void render_pairs(BankElement* const* es, std::size_t pairs, bool stereo, std::span<float> left,
                    std::span<float> right) noexcept;
  // Gliding elements (up to four) on their ramps, landed where their glide ends.
  void render_glides(BankElement* const* es, const float* const* ramps, const float* before, std::size_t count,
                     bool stereo, std::span<float> left, std::span<float> right) noexcept;
  std::int32_t ramp_slot(float gain, float target) noexcept;
  void fill_ramps(std::size_t n, float slew) noexcept;

  sympathetic::StringTable table_;
  std::vector<Identity> keys_;
  std::vector<BankElement> elements_;
  std::vector<float> damper_scale_;
  // The glides of one segment. Elements that glide from the same level to the same target (the
  // strings of one key, let go together) share one ramp: up to kRamps distinct ramps a segment,
  // found through a small table keyed by the two levels' bits; an element beyond them glides on
  // a ramp of its own.
  static constexpr std::size_t kRamps = 256;
  static constexpr std::int32_t kOwnRamp = -2;
  struct RampKey {
    std::uint64_t levels = 0;
    std::uint32_t stamp = 0;
    std::int32_t slot = -1;
  };
  std::vector<float> ramps_;  // kRamps ramps of one segment's length
  std::vector<float> own_ramp_;
  std::vector<std::uint64_t> ramp_levels_;  // per slot: gain bits, target bits
  std::vector<RampKey> ramp_table_;
  std::size_t ramps_used_ = 0;
  std::uint32_t ramp_stamp_ = 0;
  BankIndex index_;
  std::uint64_t dropped_ = 0;
  static constexpr std::uint32_t kNoElement = ~std::uint32_t{0};
  std::vector<double> level_;        // per element: |z|² gain², while the tree holds
  std::vector<std::uint32_t> tree_;  // node k: the quieter of nodes 2k, 2k+1; leaves from kCapacity
  bool ranked_ = false;
};

// Engine settings the rings of `ring_strings` are placed with.
struct RingPlacement {
  StereoSettings stereo;  // apart is not used
  double sample_rate;
};

// The chosen rings into the bank: each component as a partial and its negative twin growing in
// over 0.12 s, held by its key's damper unless it is a top string. Engine thread; no allocation.
void ring_strings(Bank& bank, std::span<const sympathetic::Ring> rings, const Dampers& dampers,
                  const RingPlacement& place) noexcept;

}  // namespace tessaline_core::stream::synth
