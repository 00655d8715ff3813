#pragma once
// The video command and the OSC server's picture colours reach the video module
// (sorvane-video.so, opened by video_module/loader.hpp) through here. Any thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tessaline/video_ask/look.hpp"
#include "tessaline/video_ask/video_args.hpp"

namespace tessaline::cli {

// The video command through the module; its line goes to standard output, and `guard_part` is
// told each file the video is written under before it is made.
std::expected<void, std::string> make_video(video_ask::VideoArgs args,
                                            std::function<void(const std::filesystem::path&)> guard_part);

// A picture's note colour through the module (the OSC server's picture reader).
std::expected<video_ask::Rgb, std::string> module_picture_colour(const std::filesystem::path& path);

}  // namespace tessaline::cli
