#pragma once
// The video command and the OSC server's picture colours reach the video module
// (sorvane-video.so) through here: it is looked for beside the program's own file, opened at the
// first call and kept open for the life of the process. Any thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tessaline/video/module.hpp"

namespace tessaline::cli {

// The module's table, or the message that names the file looked for and what stopped it opening
// (a missing library among them).
std::expected<const video::module::Table*, std::string> video_module();

// The video command through the module; its line goes to standard output, and `guard_part` is
// told each file the video is written under before it is made.
std::expected<void, std::string> make_video(video::VideoArgs args,
                                            std::function<void(const std::filesystem::path&)> guard_part);

// A picture's note colour through the module (the OSC server's picture reader).
std::expected<video::Rgb, std::string> module_picture_colour(const std::filesystem::path& path);

}  // namespace tessaline::cli
