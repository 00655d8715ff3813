#pragma once
// What struck notes leave for the next note of the same key: hammer spectra, the energies of the
// rule strike that a note's hardness compares, and the part of a note that its seed does not
// change. Shared by every thread that prepares notes from one model. Each cache's lock is held
// for one lookup or one insertion, never while a value is computed: two threads may both compute
// one value, and the later insertion wins (both computed it from the same inputs).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaline_core::model {

namespace note_detail {
struct PreparedNote;
}  // namespace note_detail

// Values by key, at most `Limit` of them: an insertion into a full cache empties it first.
// `Value` is a pointer or an optional, whose empty value a lookup gives for a key not held.
template <class Key, class Value, std::size_t Limit>
class NoteCache {
 public:
  // Any thread; takes the lock.
  Value find(const Key& k) const {
    std::lock_guard g(lock_);
    const auto it = map_.find(k);
    return it == map_.end() ? Value{} : it->second;
  }
  void insert(const Key& k, Value v) {
    std::lock_guard g(lock_);
    if (map_.size() >= Limit && !map_.contains(k)) map_.clear();
    map_.insert_or_assign(k, std::move(v));
  }
  std::size_t size() const {
    std::lock_guard g(lock_);
    return map_.size();
  }

 private:
  struct Hash {
    std::size_t operator()(const Key& k) const noexcept {
      std::uint64_t h = 0;
      for (std::uint64_t part : k.words()) h = (h ^ part) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
      return std::hash<std::uint64_t>{}(h);
    }
  };
  mutable std::mutex lock_;
  std::unordered_map<Key, Value, Hash> map_;
};

struct StrikeKey {
  std::uint64_t key = 0;  // key index
  std::uint64_t velocity_bits = 0;  // the velocity's bit pattern
  bool una_corda = false;
  std::uint64_t partials = 0;
  friend bool operator==(const StrikeKey&, const StrikeKey&) = default;
  std::array<std::uint64_t, 4> words() const noexcept { return {key, velocity_bits, una_corda, partials}; }
};

using StrikeSpectrum = std::shared_ptr<const std::vector<std::pair<double, double>>>;
using StrikeCache = NoteCache<StrikeKey, StrikeSpectrum, 1u << 16>;

// The rule strike of a key at a velocity (0 to 1) and hardness, by bit pattern, soft pedal or not.
struct EnergyKey {
  std::uint64_t key = 0;  // key index
  std::uint64_t velocity_bits = 0;
  std::uint64_t hardness_bits = 0;
  bool soft = false;
  friend bool operator==(const EnergyKey&, const EnergyKey&) = default;
  std::array<std::uint64_t, 4> words() const noexcept { return {key, velocity_bits, hardness_bits, soft}; }
};

// Model::rule_energy of each strike asked.
using EnergyCache = NoteCache<EnergyKey, std::optional<double>, 1u << 16>;

// A note as its MIDI velocity, pedal and quality options give it, before its seed counts.
struct PreparedKey {
  std::uint64_t key = 0;  // key index
  std::uint8_t velocity = 0;
  bool soft = false;
  std::uint64_t count = 0, strings = 0;
  bool full = false;
  friend bool operator==(const PreparedKey&, const PreparedKey&) = default;
  std::array<std::uint64_t, 6> words() const noexcept { return {key, velocity, soft, count, strings, full}; }
};

// A few kilobytes a note at final quality: 2,048 keep every key at a dozen velocities.
using PreparedCache = NoteCache<PreparedKey, std::shared_ptr<const note_detail::PreparedNote>, 2048>;

}  // namespace tessaline_core::model
