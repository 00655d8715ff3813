#pragma once
// RIFF WAVE files held in memory: PCM (8-bit unsigned; 16-, 24- and 32-bit signed; 24 bits in
// 4-byte containers), 32-bit IEEE float and WAVE_FORMAT_EXTENSIBLE of either, any channel count.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "tessaline-core/audio/interleaved.hpp"

namespace tessaline_core::audio {

// The file's samples as interleaved stereo and its sample rate. Errors carry the reason only.
// Sample data that ends before the `data` chunk's stated length gives the whole samples present.
std::expected<Interleaved, std::string> wav(std::span<const std::byte> bytes);

}  // namespace tessaline_core::audio
