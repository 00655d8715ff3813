#pragma once
// A set of the 128 MIDI note numbers: two words, copied freely.
#include <array>
#include <cstdint>

namespace tessaline_core::stream::layers {

class NoteSet {
 public:
  void insert(std::uint8_t note) noexcept { bits_[(note >> 6) & 1] |= std::uint64_t{1} << (note & 63); }
  void erase(std::uint8_t note) noexcept { bits_[(note >> 6) & 1] &= ~(std::uint64_t{1} << (note & 63)); }
  bool contains(std::uint8_t note) const noexcept { return (bits_[(note >> 6) & 1] >> (note & 63)) & 1; }
  bool any() const noexcept { return (bits_[0] | bits_[1]) != 0; }
  void reset() noexcept { bits_ = {}; }

 private:
  std::array<std::uint64_t, 2> bits_{};
};

}  // namespace tessaline_core::stream::layers
