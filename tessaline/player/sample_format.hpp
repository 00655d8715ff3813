#pragma once
// The sample formats of the exclusive output, finest first, and the conversion of the fill
// callback's floats into them (gain ramped across the buffer, 16 bits with triangular dither).
// Sound thread: no allocation.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/audio_out.hpp"

namespace tessaline::player {

struct LadderStep {
  platform::audio::Format format;
  std::string_view name;
  std::size_t bytes;  // per sample
};
inline constexpr std::array<LadderStep, 4> kLadder{{
    {platform::audio::Format::Float32, "32-bit float", 4},
    {platform::audio::Format::Int32, "32 bits", 4},
    {platform::audio::Format::Int24, "24 bits", 3},
    {platform::audio::Format::Int16, "16 bits, dithered", 2},
}};

// Two xorshift32 states, one per channel; they run on across reopenings.
struct Dither {
  std::array<std::uint32_t, 2> state{0x9E3779B9u, 0x7F4A7C15u};
  // Triangular dither in [-1, 1) of one 16-bit step, for channel c.
  float next(std::size_t c) noexcept;
};

// Converts interleaved `staging` (frames x channels) into `out` in `format`, multiplying frame k
// by g0 + k (g1 - g0) / frames. Integers round halves away from zero and clamp; NaN gives 0.
void convert(std::span<const float> staging, std::size_t channels, float g0, float g1, platform::audio::Format format,
             void* out, Dither& dither) noexcept;

}  // namespace tessaline::player
