#pragma once
// The piano's two ways of naming a key. Throughout the model a `key` is the key index 0..87
// (std::size_t, 48 is A4) and a `note` is the MIDI note number 21..108 (std::uint8_t); only the
// conversions below cross between them.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessaline_core::model {

inline constexpr std::size_t kKeys = 88;
inline constexpr std::uint8_t kLowestNote = 21;  // A0, key 0

// The key index of a MIDI note; empty for a note the piano lacks.
constexpr std::optional<std::size_t> key_of_note(std::uint8_t note) noexcept {
  if (note < kLowestNote || note >= kLowestNote + kKeys) return std::nullopt;
  return static_cast<std::size_t>(note - kLowestNote);
}

// The MIDI note of a key index (0..87).
constexpr std::uint8_t note_of_key(std::size_t key) noexcept {
  return static_cast<std::uint8_t>(kLowestNote + (key < kKeys ? key : kKeys - 1));
}

}  // namespace tessaline_core::model
