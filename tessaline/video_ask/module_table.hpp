#pragma once
// What the video module (sorvane-video.so, built from video/ with FFmpeg, FreeType, libpng and
// libjpeg behind it) gives the program that opens it (video_module/loader.hpp opens it): one
// table, reached through one C symbol. The program and the module are built from the same
// sources, so the table passes the library's own types; the stamp tells a module of another
// build from its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tessaline/video_ask/job.hpp"
#include "tessaline/video_ask/look.hpp"
#include "tessaline/video_ask/thumb.hpp"
#include "tessaline/video_ask/video_args.hpp"

namespace tessaline::video_ask {

inline constexpr const char* kModuleFile = "sorvane-video.so";
inline constexpr const char* kModuleEntry = "sorvane_video_module";

// Changes with the table's layout and with the records that cross it.
inline constexpr std::uint64_t kModuleStamp = (std::uint64_t{4} << 56) ^ (sizeof(ThumbPixels) << 48) ^
                                              (sizeof(Job) << 40) ^ (sizeof(Made) << 24) ^
                                              (sizeof(VideoArgs) << 32) ^ (sizeof(SoundArgs) << 16) ^
                                              (sizeof(std::string) << 8) ^ sizeof(std::filesystem::path);

struct ModuleTable {
  std::uint64_t stamp;
  // The video command (tessaline::video::run): its line goes to `out`, its failure is the message;
  // `guard_part` is told each file the video is written under before it is made.
  std::expected<void, std::string> (*run)(VideoArgs args, std::FILE* out,
                                          std::function<void(const std::filesystem::path&)> guard_part);
  // A picture's note colour (tessaline::video::hand::picture_colour); any thread.
  std::expected<Rgb, std::string> (*picture_colour)(const std::filesystem::path& path);
  // The whole making of one video (tessaline::video::make::make), on the caller's thread; the
  // job's engine maker is the caller's code, called back on that thread.
  std::expected<Made, std::string> (*make)(Job job, Progress& progress);
  // The video box's preview of a picture (tessaline::video::hand::thumb_pixels); any thread.
  std::expected<ThumbPixels, std::string> (*thumb)(const std::filesystem::path& path, bool landscape,
                                                   ThemeName theme);
};

using ModuleEntry = const ModuleTable* (*)();

}  // namespace tessaline::video_ask
