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

#include "tessaline-core/stream/engine.hpp"
#include "tessaline/touch/touch.hpp"
#include "tessaline/video/draw.hpp"
#include "tessaline/video_ask/places.hpp"

namespace tessaline::video::make {

// Shared with whoever shows the progress; written here, `cancel` read here.
struct Progress {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::atomic<std::uint32_t> per_mille{0};       // sound 0 to 250, pictures 250 to 1000
  std::atomic<std::uint32_t> seconds_left{~0u};  // all bits set: not yet known
  std::atomic<bool> cancel{false};
};

using EngineMaker =
    std::move_only_function<std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string>(double)>;

struct Job {
  std::optional<std::uint64_t> test_stop_frame;  // the hardware encoder is made to fail here
  std::filesystem::path midi;
  std::filesystem::path folder;
  std::optional<touch::Touch> touch;
  EngineMaker engine;
  draw::Look look;
  bool hardware_first = false;
  bool test_no_encoder = false;
  // Told each file the video is written under before the file is made, so that whoever runs the
  // making can remove it should the process be ended (a signal); may be empty.
  std::function<void(const std::filesystem::path&)> guard_part;
};

struct Made {
  std::filesystem::path path;
  std::string level_note;
  double length = 0.0;   // seconds: the song plus the closing seconds
  double made_in = 0.0;  // seconds the making took
  bool fallback = false;  // the hardware encoder failed and libx264 made the video
};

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

inline constexpr std::string_view kCancelled = "The video was cancelled. Nothing was saved.";
inline constexpr double kLongest = 1800.0;  // seconds of video; the sound is held whole

// The seconds after the song: the end card's, or a short close.
inline double closing_seconds(bool card) { return card ? 3.5 : 2.0; }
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
