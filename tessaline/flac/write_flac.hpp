#pragma once
// Finished stereo renders stored as FLAC: 2 channels, 24 bits, fixed 4096-sample blocks, the
// encoder's default settings otherwise. Any thread but the sound thread (allocates).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/render/rendered.hpp"

namespace tessaline {

class PartFile;

// Interleaved samples of `bits` (16 or 24) bits: clamped to [-1, 1], times 2^(bits-1) - 1 in
// single precision, rounded half away from zero; NaN is 0. The shorter channel sets the length.
std::vector<std::int32_t> flac_samples(std::span<const float> left, std::span<const float> right,
                                       unsigned bits = 24);

// The complete FLAC stream of a render, built in memory, with STREAMINFO's minimum block size set
// to its maximum so that a fixed-block stream declares 4096 for both.
// `bits` is 16 or 24; any other depth is refused as a configuration error.
std::expected<std::vector<std::byte>, std::string> encode_flac(const tessaline_core::render::Rendered& rendered,
                                                               unsigned bits = 24);

// Encodes `rendered` and replaces `path` with it through a temporary file in the same folder, so
// a failed save never destroys an existing file. The stream goes to the file as it is encoded,
// never held whole in memory. The folder must exist; errors are the encoder's texts
// ("FLAC config: …", "FLAC encoding failed: …") or the operating system's message.
std::expected<void, std::string> write_flac(const std::filesystem::path& path,
                                            const tessaline_core::render::Rendered& rendered, unsigned bits = 24);

// As write_flac, into a part file that the caller commits. The same bytes as encode_flac.
std::expected<void, std::string> write_flac_into(PartFile& file, const tessaline_core::render::Rendered& rendered,
                                                 unsigned bits = 24);

}  // namespace tessaline
