#pragma once
// Writing WAV files: any number of channels as 16-bit or 24-bit integers or 32-bit floats. The
// file is written beside its final name and renamed into place when complete, so a failed write
// leaves no partial file. The thread that writes the file; it allocates one buffer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaline {
class PartFile;
}

namespace tessaline::audio_out {

enum class WavSamples : unsigned char { Int16, Int24, Float32 };

struct WavSpec {
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;
  WavSamples samples = WavSamples::Float32;
};

// An integer sample at the scale `full` (32767 for 16 bits): round(clamp(x, -1, 1) * full), halves
// away from zero, in float arithmetic as the formats' readers expect; NaN gives 0. The WAV and the
// FLAC writer both write their integers so.
std::int32_t int_sample(float x, float full);

// The header alone: 16-bit stereo uses the plain 44-byte form; everything else the 68-byte
// extensible form (channel mask: front left and right for two channels, none otherwise).
// None when the sizes would not fit the format's 32-bit fields (a file of 4 GiB or more).
std::optional<std::vector<std::uint8_t>> wav_header(const WavSpec& spec, std::uint64_t frames);

// Frame i holds sample i of each channel in order, and 0 where a channel is shorter than the
// longest. Integer samples are round(clamp(x, -1, 1) * full scale), halves away from zero, in
// float arithmetic; NaN gives 0. Errors: "<path>: <reason>".
std::expected<void, std::string> write_wav(const std::filesystem::path& path, const WavSpec& spec,
                                           std::span<const std::span<const float>> channels);

// As write_wav, into a part file that the caller commits; errors are the reason alone.
std::expected<void, std::string> write_wav_into(PartFile& file, const WavSpec& spec,
                                                std::span<const std::span<const float>> channels);

}  // namespace tessaline::audio_out
