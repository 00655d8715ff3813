#pragma once
// RIFF WAVE files: PCM (8-bit unsigned; 16-, 24- and 32-bit signed; 24 bits in 4-byte
// containers), 32-bit IEEE float and WAVE_FORMAT_EXTENSIBLE of either, any channel count. The
// samples are decoded piece by piece as they are read; no memory is sized from a stated length.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "tessaline-core/audio/byte_source.hpp"
#include "tessaline-core/audio/interleaved.hpp"
#include "tessaline-core/audio/stereo_sink.hpp"

namespace tessaline_core::audio {

// Decodes the file into `sink`. Errors carry the reason only. Sample data that ends before the
// `data` chunk's stated length gives the whole samples present.
std::expected<void, std::string> read_wav(ByteSource& source, StereoSink& sink);

// A file held in memory as interleaved stereo and its sample rate.
std::expected<Interleaved, std::string> wav(std::span<const std::byte> bytes);

}  // namespace tessaline_core::audio
