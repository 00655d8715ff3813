#pragma once
// Reading finished renders (WAV or FLAC, told apart by their first four bytes, never by the
// name) back into f32 stereo at full scale 1.0. Any channel count becomes stereo: mono is
// doubled, wider files keep their first two channels. Any thread but the sound thread: the whole
// file is read into memory.
//
// Errors read "{path}: {reason}", the path as the caller gave it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaline-core/audio/interleaved.hpp"

namespace tessaline_core::audio {

struct FileAudio {
  std::vector<float> left;
  std::vector<float> right;
  double rate = 0.0;  // the file's own sample rate
};

// The file as interleaved stereo and its sample rate. A FLAC stream that its decoder refuses and
// whose STREAMINFO states differing minimum and maximum block sizes is tried once more with the
// minimum set to the maximum; the first attempt's error is the one reported.
std::expected<Interleaved, std::string> decode(const std::filesystem::path& path);

// The file's two channels at its own sample rate.
std::expected<FileAudio, std::string> read_audio_file(const std::filesystem::path& path);

// The file's two channels at `rate` Hz: unchanged when the file has that rate, otherwise
// resampled (Catmull-Rom). Callers holding an f64 rate clamp it to the u32 range and truncate.
std::expected<Channels, std::string> load_audio(const std::filesystem::path& path, std::uint32_t rate);

}  // namespace tessaline_core::audio
