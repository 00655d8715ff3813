#pragma once
// The video command: its options read into a look, a folder and a sound, the video made, moved
// to --output when one is given, and one line printed. The command's main thread.
#include <cstdio>
#include <expected>
#include <string>

#include "tessaline/video/video_args.hpp"

namespace tessaline::video {

// Prints the result line to `out`; the error is the message for "error: ".
std::expected<void, std::string> run(video::VideoArgs args, std::FILE* out = stdout);

}  // namespace tessaline::video
