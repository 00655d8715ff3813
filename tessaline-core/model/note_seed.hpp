#pragma once
// The seed of one note of a performance, shared by the streaming piano (stream/synth, and its
// notes made ahead) and the exact whole-song render (render/), so that the same note of the same
// song gets the same partials in both.
#include <cstdint>

namespace tessaline_core::model {

// The index-th note played (counting from 0) under the engine seed `seed`; wraps.
inline constexpr std::uint64_t note_seed(std::uint64_t seed, std::uint64_t index) noexcept {
  return seed * 0x100000001b3ULL + index;  // the 64-bit FNV prime
}

}  // namespace tessaline_core::model
