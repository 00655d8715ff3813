#pragma once
// The strings that can ring along with a played note: every partial of every key's strings in one
// table sorted by frequency, and the two ways a note chooses which of them it excites (rings of
// the strings within 1.5 Hz of its merged partials, or the first model's 4-cent excitation and
// soft wash). Built once with the resonance bank; the choosing runs on the engine's thread and
// writes into caller-owned lists, so with their capacity reserved it allocates nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tessaline-core/model/partial.hpp"

namespace tessaline_core::model {
class Model;
}

namespace tessaline_core::sympathetic {

// Keys from this index up have no dampers.
inline constexpr std::size_t kFirstUndamped = 68;
inline constexpr std::size_t kMaxRings = 96;
// 6.9078 / 0.9: a 60 dB fall within 0.9 s at least.
inline constexpr double kMinDamperRate = 7.675333333333333;
// 1 / 0.12 s: the negative twin that makes an excited string grow in instead of clicking on.
inline constexpr double kGrowRate = 8.333333333333334;

struct StringPartial {
  double freq = 0;  // Hz
  std::size_t key = 0;
  double rate = 0;         // 1/s, damper off
  double damper_rate = 0;  // 1/s added with the damper down
};

// One partial offered to `drives`.
struct DriveInput {
  double freq = 0, amp = 0, decay = 0, phase = 0;
};

struct Component {
  double amp = 0, decay = 0, phase = 0;
};

// Partials within 3 cents merged: the first component is always the louder.
struct Drive {
  double freq = 0;
  Component a, b;
};

struct Ring {
  double amp_a = 0, decay_a = 0, phase_a = 0;
  double amp_b = 0, decay_b = 0, phase_b = 0;
  double freq = 0;
  double damper_rate = 0;  // 0 for the undamped top keys
  std::size_t key = 0;
};

// The partials excite and wash hand to the bank: the damped keys' strings, then the top keys'.
struct Excited {
  std::vector<model::Partial> low, high;
};

// How strongly a chosen string rings: the top keys' strings by `top`, the others by `low_free`
// when their key is free (neither held nor caught by the sostenuto pedal), else `low_held`.
struct WeightRule {
  double top = 0, low_free = 0, low_held = 0;
  std::array<bool, 88> free{};
  double of(const StringPartial& s) const noexcept {
    if (s.key >= kFirstUndamped) return top;
    return s.key < free.size() && free[s.key] ? low_free : low_held;
  }
};

// Reusable lists of the first model's choice (reserve them once; the operations only clear
// them). `out` holds the result.
struct ExciteScratch {
  std::vector<std::array<double, 2>> sorted, merged;
  Excited out;
  std::vector<std::size_t> order;
  std::vector<model::Partial> kept;
  // For notes of up to `partials` partials over a table of `strings` entries.
  void reserve(std::size_t partials, std::size_t strings);
};

// Reusable lists of one choice (reserve them once; the operations only clear them).
struct RingScratch {
  std::vector<DriveInput> inputs;
  std::vector<Drive> drives;
  std::vector<Ring> rings, kept;
  std::vector<std::size_t> order;
  void reserve(std::size_t n);
};

class StringTable {
 public:
  StringTable() = default;
  // Up to 24 partials per key, none above 8 kHz. Construction only (allocates).
  explicit StringTable(const model::Model& model);

  std::span<const StringPartial> entries() const noexcept { return entries_; }

  // The strings within 1.5 Hz of each drive, but those of key `exclude`, weighted by `weight`
  // (given the entry), tilted down above `cutoff` Hz; the 96 loudest when more. Into `out`
  // (cleared); `order` and `kept` are scratch. Engine thread; no allocation within capacity.
  // Reads scratch.drives, writes scratch.rings.
  void ring(std::size_t exclude, const WeightRule& weight, double cutoff, RingScratch& scratch) const;

  // The first model: the strings within 4 cents of each (freq, amp) partial, into scratch.out.
  // Engine thread; no allocation within the capacity `ExciteScratch::reserve` gives.
  void excite(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
              double gain_high, ExciteScratch& scratch) const;
  // Every string up to 3 kHz within a quarter octave of the note's spectrum, softly, into
  // scratch.out. Engine thread; no allocation within capacity.
  void wash(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
            double gain_high, std::uint64_t seed, ExciteScratch& scratch) const;
  // The same two into lists of their own (allocates: the whole-song renderer).
  Excited excite(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
                 double gain_high) const;
  Excited wash(std::size_t exclude, std::span<const std::array<double, 2>> partials, double gain_low,
               double gain_high, std::uint64_t seed) const;

 private:
  std::vector<StringPartial> entries_;
};

// Merges the partials (amp > 0, decay <= 25/s) within 3 cents into drives, in frequency order.
// `scratch.inputs` is sorted in place; the drives go to `scratch.drives`. No allocation within
// capacity.
void drives(RingScratch& scratch);

}  // namespace tessaline_core::sympathetic
