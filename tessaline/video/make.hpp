#pragma once
// Making a song video: from a job (the MIDI file, the folder, the look, the sound) to the finished
// MP4 in its folder, through the song, the painter, the rendered sound, the encoder and the index
// step. Runs on the calling thread; the progress record may be read from another.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/touch/touch.hpp"
#include "tessaline/video/draw.hpp"
#include "tessaline/video_ask/job.hpp"
#include "tessaline/video_ask/places.hpp"

namespace tessaline::video::make {

// The job, its progress and its outcome are the asker's records.
using video_ask::EngineMaker;
using video_ask::Job;
using video_ask::Made;
using video_ask::Progress;
using video_ask::closing_seconds;
using video_ask::kCancelled;

// Deletes its file when dropped, ignoring failures.
class Unfinished {
 public:
  explicit Unfinished(std::filesystem::path path) : path_(std::move(path)) {}
  ~Unfinished();
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct VideoSound {
  std::vector<std::int16_t> samples;  // 48 kHz stereo, interleaved
  std::string level_note;
};

inline constexpr double kLongest = 1800.0;  // seconds of video; the sound is held whole

// Bytes the free-space check asks for a video of `length` seconds.
std::uint64_t bytes_needed(double length);

// The no-encoder message, naming the FFmpeg encoder that is missing.
std::string no_encoder_text(std::string_view missing);

// "<name>_<yyyy-mm-dd>.mp4" in `folder` (then _2, _3, …) whose name and part files are all free.
// The name comes from the title (letters, digits, "-" and "_"; spaces become "_"; "video" when
// nothing is left), kept short enough for the file system.
std::filesystem::path unused(const std::filesystem::path& folder, std::string_view title,
                             std::string_view date, unsigned from = 1);
// Today's local date as yyyy-mm-dd.
std::string local_date();

// Bytes free to this user on the file system of `path`; nothing when it cannot be told.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

// Deletes regular files named "*.mp4.part" or "*.mp4.part2" in `folder` (not below it) whose last
// write is at least 121 seconds old and not in the future.
void sweep(const std::filesystem::path& folder);

// The song's sound for a video of `length` seconds, levelled to -14 LUFS and dithered to 16 bits.
std::expected<VideoSound, std::string> sound(EngineMaker engine, std::span<const std::uint8_t> midi,
                                             const std::optional<touch::Touch>& touch, double length,
                                             Progress& progress);

enum class Encoded : std::uint8_t { Done, NoEncoder };

// Paints and encodes every frame with its slice of the sound into `path`.
std::expected<Encoded, std::string> encode(const draw::Painter& painter, std::span<const std::int16_t> samples,
                                           const std::filesystem::path& path, bool hardware,
                                           std::optional<std::uint64_t> test_stop_frame, Progress& progress);

// The whole making; the first failure is the message.
std::expected<Made, std::string> make(Job job, Progress& progress);

}  // namespace tessaline::video::make
