#pragma once
// The 64-bit FNV-1a hash, fed little-endian words, for cache file names.
#include <bit>
#include <cstdint>
#include <string_view>

namespace tessaline_core::util {

class Fnv1a64 {
 public:
  void add(std::uint64_t v) noexcept {
    for (int b = 0; b < 8; ++b) add_byte(static_cast<unsigned char>((v >> (8 * b)) & 0xFF));
  }
  // By bit pattern: -0.0 and +0.0 differ.
  void add(double v) noexcept { add(std::bit_cast<std::uint64_t>(v)); }
  void add(std::string_view text) noexcept {
    for (char c : text) add_byte(static_cast<unsigned char>(c));
  }
  std::uint64_t value() const noexcept { return hash_; }

 private:
  void add_byte(unsigned char b) noexcept {
    hash_ ^= b;
    hash_ *= 0x100000001b3ULL;
  }
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace tessaline_core::util
