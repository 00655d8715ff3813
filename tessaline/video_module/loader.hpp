#pragma once
// Opens the video module (sorvane-video.so) for every program that makes videos, which links no
// video library itself: it is looked for beside the program's own file, opened at the first call
// and kept open for the life of the process. Any thread.
#include <expected>
#include <filesystem>
#include <string>

#include "tessaline/video_ask/module_table.hpp"
#include "tessaline/video_ask/thumb.hpp"

namespace tessaline::video_module {

// The module's table, or the message that names the file looked for and what stopped it opening
// (a missing library among them).
std::expected<const video_ask::ModuleTable*, std::string> table();

// A picture's note colour through the module (the OSC servers' picture reader); when the module
// cannot be opened, its message. Any thread.
std::expected<video_ask::Rgb, std::string> picture_colour(const std::filesystem::path& path);

// The video box's preview through the module; when the module cannot be opened, its message.
video_ask::ThumbMaker thumb_maker();

}  // namespace tessaline::video_module
