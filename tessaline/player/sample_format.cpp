/*
 * Turns one buffer of float samples into the bytes of a device format. The frames are walked in
 * order under the gain ramp, and each sample is then copied as a float, rounded through `scaled`,
 * or for 16 bits mixed with noise first. The caller's `Dither` is the only state carried from one
 * call to the next.
 */
#include "tessaline/player/sample_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaline::player {

using platform::audio::Format;

namespace {

std::int32_t scaled(double y, double scale, double lo, double hi) noexcept {
  // Tested first because std::clamp lets NaN through, and casting NaN to an integer is undefined.
  if (std::isnan(y)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(y * scale), lo, hi));
}

}  // namespace

float Dither::next(std::size_t c) noexcept {
  std::uint32_t x = state[c];
  const auto step = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  const std::uint32_t a = step();
  const std::uint32_t b = step();
  state[c] = b;
  return static_cast<float>(a) * 0x1p-32f - static_cast<float>(b) * 0x1p-32f;
}

void convert(std::span<const float> staging, std::size_t channels, float g0, float g1, Format format, void* out,
             Dither& dither) noexcept {
  channels = std::max<std::size_t>(channels, 1);
  const std::size_t frames = staging.size() / channels;
  auto* bytes = static_cast<unsigned char*>(out);
  // The last frame stops one step short of g1: 0 to 1 over 4 frames gives 0, 0.25, 0.5, 0.75.
  const float span = (g1 - g0) / static_cast<float>(std::max<std::size_t>(frames, 1));
  for (std::size_t k = 0; k < frames; ++k) {
    const float g = g0 + static_cast<float>(k) * span;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t i = k * channels + c;
      const float y = g * staging[i];
      switch (format) {
        case Format::Float32: std::memcpy(bytes + 4 * i, &y, 4); break;
        case Format::Int32: {
          // A double holds 2147483647 exactly; as a float the limit would round up to 2147483648
          // and overflow the cast.
          const std::int32_t v = scaled(y, 2147483648.0, -2147483648.0, 2147483647.0);
          std::memcpy(bytes + 4 * i, &v, 4);
          break;
        }
        case Format::Int24: {
          const std::int32_t v = scaled(y, 8388608.0, -8388608.0, 8388607.0);
          // Low byte first: -0.5 becomes -4194304, stored as 00 00 C0.
          bytes[3 * i] = static_cast<unsigned char>(v & 0xFF);
          bytes[3 * i + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
          bytes[3 * i + 2] = static_cast<unsigned char>((v >> 16) & 0xFF);
          break;
        }
        case Format::Int16: {
          // Channels past the second share the second state.
          const float d = dither.next(std::min<std::size_t>(c, 1));
          const float v = d + y * 32768.0f;
          const auto s = static_cast<std::int16_t>(std::isnan(v) ? 0.0f : std::clamp(std::round(v), -32768.0f, 32767.0f));
          std::memcpy(bytes + 2 * i, &s, 2);
          break;
        }
      }
    }
  }
}

}  // namespace tessaline::player
