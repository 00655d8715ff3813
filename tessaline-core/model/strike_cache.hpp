#pragma once
// Hammer spectra computed for struck notes, and the energies of the rule strike that a note's
// hardness compares, shared by every thread that prepares notes from one model. Each lock is
// held for one lookup or one insertion, never while a value is computed.
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaline_core::model {

struct StrikeKey {
  std::uint64_t key = 0;  // key index
  std::uint64_t velocity_bits = 0;  // the velocity's bit pattern
  bool una_corda = false;
  std::uint64_t partials = 0;
  friend bool operator==(const StrikeKey&, const StrikeKey&) = default;
};

using StrikeSpectrum = std::shared_ptr<const std::vector<std::pair<double, double>>>;

class StrikeCache {
 public:
  // Any thread; takes the lock.
  StrikeSpectrum find(const StrikeKey& k) const;
  // Stores the spectrum under the key, replacing one that another thread stored meanwhile (both
  // were computed from the same inputs). Any thread; takes the lock.
  void insert(const StrikeKey& k, StrikeSpectrum spectrum);
  std::size_t size() const;

 private:
  struct Hash {
    std::size_t operator()(const StrikeKey& k) const noexcept;
  };
  mutable std::mutex lock_;
  std::unordered_map<StrikeKey, StrikeSpectrum, Hash> map_;
};

// The rule strike of a key at a velocity (0 to 1) and hardness, by bit pattern, soft pedal or not.
struct EnergyKey {
  std::uint64_t key = 0;  // key index
  std::uint64_t velocity_bits = 0;
  std::uint64_t hardness_bits = 0;
  bool soft = false;
  friend bool operator==(const EnergyKey&, const EnergyKey&) = default;
};

// Model::rule_energy of each strike asked, so that a key played again sums no partials.
class EnergyCache {
 public:
  // Any thread; takes the lock.
  std::optional<double> find(const EnergyKey& k) const;
  void insert(const EnergyKey& k, double energy);
  std::size_t size() const;

 private:
  struct Hash {
    std::size_t operator()(const EnergyKey& k) const noexcept;
  };
  mutable std::mutex lock_;
  std::unordered_map<EnergyKey, double, Hash> map_;
};

}  // namespace tessaline_core::model
