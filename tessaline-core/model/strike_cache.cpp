/*
 * Looks up and stores strike spectra and energies under a mutex, with hashes that mix every field
 * of the key.
 */
#include "tessaline-core/model/strike_cache.hpp"

#include <functional>

namespace tessaline_core::model {

std::size_t StrikeCache::Hash::operator()(const StrikeKey& k) const noexcept {
  std::uint64_t h = k.key;
  // Multiplying between the xors makes the position of a field count, so swapped values normally
  // hash apart. The flag is widened because the braced list needs one type.
  for (std::uint64_t part : {k.velocity_bits, std::uint64_t{k.una_corda}, k.partials})
    h = (h ^ part) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  return std::hash<std::uint64_t>{}(h);
}

StrikeSpectrum StrikeCache::find(const StrikeKey& k) const {
  std::lock_guard g(lock_);
  const auto it = map_.find(k);
  // The shared pointer is copied while the lock is held, so a caller's spectrum outlives a later
  // replacement in the map.
  return it == map_.end() ? nullptr : it->second;
}

void StrikeCache::insert(const StrikeKey& k, StrikeSpectrum spectrum) {
  std::lock_guard g(lock_);
  map_.insert_or_assign(k, std::move(spectrum));
}

std::size_t StrikeCache::size() const {
  std::lock_guard g(lock_);
  return map_.size();
}

std::size_t EnergyCache::Hash::operator()(const EnergyKey& k) const noexcept {
  std::uint64_t h = k.key;
  for (std::uint64_t part : {k.velocity_bits, k.hardness_bits, std::uint64_t{k.soft}})
    h = (h ^ part) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  return std::hash<std::uint64_t>{}(h);
}

std::optional<double> EnergyCache::find(const EnergyKey& k) const {
  std::lock_guard g(lock_);
  const auto it = map_.find(k);
  // An optional tells a stored energy of 0 from a key that is not held.
  return it == map_.end() ? std::nullopt : std::optional<double>(it->second);
}

void EnergyCache::insert(const EnergyKey& k, double energy) {
  std::lock_guard g(lock_);
  map_.insert_or_assign(k, energy);
}

std::size_t EnergyCache::size() const {
  std::lock_guard g(lock_);
  return map_.size();
}

}  // namespace tessaline_core::model
