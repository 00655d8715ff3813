#pragma once
// FLAC streams, decoded with libFLAC frame by frame as they are read.
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "tessaline-core/audio/byte_source.hpp"
#include "tessaline-core/audio/interleaved.hpp"
#include "tessaline-core/audio/stereo_sink.hpp"

namespace tessaline_core::audio {

// Opens the stream from its start; called again for the one retry below.
using OpenSource = std::function<std::expected<ByteSource, std::string>()>;

// Decodes the stream into `sink`. Errors carry the reason only. A fault after the first sample
// (a damaged frame, a stream cut short of its stated length) is an error too, which says how many
// seconds could be read; `sink` has then been given those. A stream that the decoder refuses
// before its first sample and whose STREAMINFO states differing minimum and maximum block sizes is
// tried once more with the minimum read as the maximum; the first attempt's error is the one
// reported.
std::expected<void, std::string> read_flac(const OpenSource& open, StereoSink& sink);

// A stream held in memory as interleaved stereo and STREAMINFO's sample rate.
std::expected<Interleaved, std::string> flac(std::span<const std::byte> bytes);

}  // namespace tessaline_core::audio
