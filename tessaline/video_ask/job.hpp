#pragma once
// One song video to make, as its asker hands it to the making (the MIDI file, the folder, the
// look, the sound), the progress the making reports and what it gives back. The making runs on
// one thread; the progress record may be read from another.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessaline-core/stream/engine.hpp"
#include "tessaline/touch/touch.hpp"
#include "tessaline/video_ask/look.hpp"

namespace tessaline::video_ask {

// Shared with whoever shows the progress; written by the making, `cancel` read by it.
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
  Look look;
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

inline constexpr std::string_view kCancelled = "The video was cancelled. Nothing was saved.";

// The seconds after the song: the end card's, or a short close.
inline double closing_seconds(bool card) { return card ? 3.5 : 2.0; }

}  // namespace tessaline::video_ask
