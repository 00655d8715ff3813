#pragma once
// Opens the video module (sorvane-video.so) for every program that makes videos, which links no
// video library itself: it is looked for beside the program's own file, opened at the first call
// and kept open for the life of the process. Any thread.
#include <expected>
#include <string>

#include "tessaline/video/module.hpp"
#include "tessaline/video_ask/thumb.hpp"

namespace tessaline::video::module {

// The module's table, or the message that names the file looked for and what stopped it opening
// (a missing library among them).
std::expected<const Table*, std::string> table();

// The video box's preview through the module; when the module cannot be opened, its message.
hand::ThumbMaker thumb_maker();

}  // namespace tessaline::video::module
