#pragma once
// Reading finished renders (WAV or FLAC, told apart by their first four bytes, never by the
// name) back into f32 stereo at full scale 1.0. Any channel count becomes stereo: mono is
// doubled, wider files keep their first two channels. Any thread but the sound thread.
//
// Errors read "{path}: {reason}", the path as the caller gave it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaline-core/audio/interleaved.hpp"
#include "tessaline-core/audio/stereo_sink.hpp"

namespace tessaline_core::audio {

struct FileAudio {
  std::vector<float> left;
  std::vector<float> right;
  double rate = 0.0;  // the file's own sample rate
};

// Decodes the file into `sink` piece by piece as it is read: memory does not follow the file's
// length. A FLAC stream that its decoder refuses and whose STREAMINFO states differing minimum and
// maximum block sizes is tried once more with the minimum set to the maximum; the first attempt's
// error is the one reported. On an error `sink` may have been given the audio before the fault.
std::expected<void, std::string> decode_into(const std::filesystem::path& path, StereoSink& sink);

// The whole file as interleaved stereo and its sample rate.
std::expected<Interleaved, std::string> decode(const std::filesystem::path& path);

// The file's two channels at its own sample rate.
std::expected<FileAudio, std::string> read_audio_file(const std::filesystem::path& path);

// The file's two channels at `rate` Hz: unchanged when the file has that rate, otherwise
// resampled (Catmull-Rom). Callers holding an f64 rate clamp it to the u32 range and truncate.
std::expected<Channels, std::string> load_audio(const std::filesystem::path& path, std::uint32_t rate);

}  // namespace tessaline_core::audio
