#pragma once
// The piano body as both renders build it: the streaming piano (stream/synth) and the exact
// whole-song render (render/) read these, so that the two cannot drift apart.
#include <cstddef>
#include <cstdint>

namespace tessaline_core::model::body_constants {

// Each side's response seed, mixed (xor) with the engine seed. A spread pair is built from the
// left one.
inline constexpr std::uint64_t kSeedLeft = 0xb0d1;
inline constexpr std::uint64_t kSeedRight = 0xb0d2;

// Modes of the response: more at final quality.
inline constexpr std::size_t modes(bool final_quality) noexcept { return final_quality ? 320 : 80; }

// The response's level per unit of the "body" setting.
inline constexpr double kLevel = 0.8;

// The body's input: this share of the dry strings plus the whole knock.
inline constexpr double kDryShare = 0.5;
inline constexpr float kDryShareF = 0.5f;

// The knock's level heard past the body.
inline constexpr double kKnockDirect = 0.15;
inline constexpr float kKnockDirectF = 0.15f;
static_assert(kDryShareF == static_cast<float>(kDryShare) && kKnockDirectF == static_cast<float>(kKnockDirect));

}  // namespace tessaline_core::model::body_constants
