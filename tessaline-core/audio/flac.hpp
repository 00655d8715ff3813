#pragma once
// FLAC streams held in memory, decoded with libFLAC.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "tessaline-core/audio/interleaved.hpp"

namespace tessaline_core::audio {

// The stream's samples as interleaved stereo and STREAMINFO's sample rate. Errors carry the
// reason only, and come only from faults before the first sample: a stream that breaks later
// gives the samples decoded up to the fault.
std::expected<Interleaved, std::string> flac(std::span<const std::byte> bytes);

}  // namespace tessaline_core::audio
