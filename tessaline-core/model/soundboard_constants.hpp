#pragma once
// The soundboard's response as both renders build it from the model's board modes: the streaming
// piano (stream/synth) and the exact whole-song render (render/) read these, so that the two
// cannot drift apart.
#include <cstdint>

namespace tessaline_core::model::soundboard_constants {

// Each side's jitter stream seed, mixed (xor) with the engine seed. A spread pair draws both
// sides from the left one.
inline constexpr std::uint64_t kSeedLeft = 0x9e3779b97f4a271fULL;
inline constexpr std::uint64_t kSeedRight = 0x9e3779b97f4a271eULL;

// Each mode's frequency is moved by up to half this share either way.
inline constexpr double kDetune = 0.004;

// Length of the response, s.
inline constexpr double kSeconds = 1.2;

// The response's level (at unit energy) per unit of the "soundboard" setting.
inline constexpr double kLevel = 0.55;

}  // namespace tessaline_core::model::soundboard_constants
