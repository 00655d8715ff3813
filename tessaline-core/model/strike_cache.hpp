#pragma once
// Hammer spectra computed for struck notes, shared by every thread that prepares notes from one
// model. The lock is held for one lookup or one insertion, never while a spectrum is computed.
#include <cstdint>
#include <memory>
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

}  // namespace tessaline_core::model
